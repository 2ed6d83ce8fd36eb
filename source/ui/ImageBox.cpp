/*
 * Turns a source string into a picture in two stages: sourceImage holds the picture as loaded,
 * shownImage the copy scaled for the box, and paint() draws from shownImage alone. A new source or
 * a finished download changes sourceImage, after which resized() has to run to rebuild shownImage.
 * An invalid sourceImage empties shownImage too, which lets paint() fall through to the dots while
 * the client is busy.
 */
#include "ui/ImageBox.h"

#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
bool isImageFile (const juce::File& file)
{
    return file.hasFileExtension (".jpg;.jpeg;.png");
}

// A missing file and one that cannot be decoded both give an invalid image, which resized() treats
// as no picture.
juce::Image loadImage (const juce::File& file)
{
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}
} // namespace

ImageBox::ImageBox() : sourceImage (juce::Image::ARGB, 400, 80, true)
{
    setInterceptsMouseClicks (false, false);
}

ImageBox::~ImageBox() = default;

void ImageBox::setImageURL (const juce::String& source, Origin origin)
{
    // url is stored before anything is loaded, so repeating a source neither reloads it nor starts
    // a second download, even after a failed attempt; setting an empty source in between makes it
    // try again.
    if (source == url)
        return;
    url = source;

    if (source.isEmpty())
    {
        sourceImage = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL (source))
    {
        sourceImage = {};
        const juce::URL address (source);
        if (API_Adaptor::isAllowedServiceAddress (address))
        {
            const auto cached = API_Adaptor::getLocalFileForURL (address, false);
            if (cached.existsAsFile())
                sourceImage = loadImage (cached);
            else if (cached != juce::File())
                client->downloadFile (source);
        }
    }
    else if (origin == Origin::localCaller && juce::File::isAbsolutePath (source))
    {
        sourceImage = loadImage (juce::File (source));
    }

    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (client.isSource (source))
    {
        // getResponses drops replies older than 5 s first when more than nine wait.
        for (const auto& reply : client->getResponses())
        {
            if (! reply.url.toString (false).startsWith ("file"))
                continue;

            const juce::File file (reply.text);
            if (juce::File::isAbsolutePath (reply.text) && isImageFile (file))
            {
                sourceImage = loadImage (file);
                client->removeResponse (reply);
            }
        }
    }

    resized();
    repaint();
}

void ImageBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (sourceImage.isValid() && w > 0 && h > 0)
    {
        // The shorter sides are matched: an 80 x 80 picture in a 300 x 100 box gets s = 1.25 and
        // becomes 100 x 100, which the tiled fill in paint() repeats three times across.
        const float s = (float) juce::jmin (w, h)
                        / (float) juce::jmin (sourceImage.getWidth(), sourceImage.getHeight());
        // The cast truncates, so a very thin result could reach 0, and an image needs at least one
        // pixel each way.
        const int iw = juce::jmax (1, (int) ((float) sourceImage.getWidth() * s));
        const int ih = juce::jmax (1, (int) ((float) sourceImage.getHeight() * s));
        shownImage = sourceImage.rescaled (iw, ih, juce::Graphics::mediumResamplingQuality);
    }
    else if (shownImage.isValid())
    {
        shownImage = {};
    }
}

bool ImageBox::isDownloading() const
{
    return client->isThreadRunning() || client->getNumUnfinishedDownloads() > 0;
}

void ImageBox::paint (juce::Graphics& g)
{
    shiftColours();
    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::panelColourId));

    if (shownImage.isValid())
    {
        g.setFillType (juce::FillType (shownImage, juce::AffineTransform()));
        g.fillRect (getLocalBounds());
    }
    else if (isDownloading())
    {
        // 334 ms steps give n = 0, 1 or 2 within each second, so two to four dots that brighten
        // from 0.7 to about 0.83.
        const int n = (int) (juce::Time::getCurrentTime().getMilliseconds() / 334);
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.setFont (makeFont (20.0f));
        g.drawText (".." + juce::String::repeatedString (".", n), 0, 0, w, (2 * h) / 3, juce::Justification::centred,
                    true);
    }

    drawSheen (g, *this);
}
