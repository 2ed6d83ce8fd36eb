// Renders the picture assets from their SVG sources in this folder: Quillmere_Logo.svg to a 300 x 300
// PNG and gmail_logo.svg to a 1920 x 1920 JPEG. Run it after changing a source, then commit the images:
//   fervane_asset_images <assets/images folder>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
bool render (const juce::File& svg, const juce::File& target, int size, juce::ImageFileFormat& format)
{
    auto drawable = juce::Drawable::createFromSVGFile (svg);
    if (drawable == nullptr)
    {
        std::cerr << "cannot read " << svg.getFullPathName() << "\n";
        return false;
    }

    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::stretchToFit,
                              1.0f);
    }

    target.deleteFile();
    juce::FileOutputStream out (target);
    if (! out.openedOk() || ! format.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << target.getFullPathName() << "\n";
        return false;
    }

    std::cout << "wrote " << target.getFullPathName() << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: fervane_asset_images <assets/images folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);

    const auto ok = render (folder.getChildFile ("Quillmere_Logo.svg"), folder.getChildFile ("Quillmere_Logo.png"), 300,
                            png)
                    && render (folder.getChildFile ("gmail_logo.svg"), folder.getChildFile ("gmail_logo.jpg"), 1920,
                               jpeg);
    return ok ? 0 : 1;
}
