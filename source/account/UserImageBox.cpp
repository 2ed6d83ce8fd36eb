/*
 * Shows one user's picture and lets the signed-in user replace it. setUserId asks the service for
 * the user's information; changeListenerCallback then shows the picture from a local file or
 * starts its download, and replies whose address starts with "file" carry the path of a picture on
 * disk. A click takes the other way: chooser, loadCheckedImage, cropToSquare, the stored JPEG,
 * then the upload. Both ways decode through loadCheckedImage, so downloaded and chosen files meet
 * the same limits. paint draws from picture, userId and the state of the upload.
 */
#include "account/UserImageBox.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"
#include "ui/PictureDecoder.h"
#include "ui/StyleSheet.h"

UserImageBox::UserImageBox() : sharedData (MySharedData::getInstance())
{
    // paint reads upload.isRunning(), so a change of state needs a repaint for the "Uploading"
    // veil to come and go.
    upload.onStateChange = [this] { repaint(); };
    // Must be a valid image before setUserId, which fills its pixels. If the id is -1, setUserId
    // returns at once, because userId starts at -1, and paint shows "add image" instead.
    picture = juce::Image (juce::Image::RGB, 200, 200, true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setUserId (sharedData->getUserId());
    accountTree = sharedData->getUserData();
    accountTree.addListener (this);
}

UserImageBox::~UserImageBox()
{
    // JUCE keeps listeners per ValueTree object, so the removal goes through the same member that
    // added this one.
    accountTree.removeListener (this);
}

juce::File UserImageBox::getCachedPictureFile() const
{
    return UserSettingsFolder().getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setUserId (int id)
{
    if (id == userId)
        return;

    userId = id;
    // Fills the existing pixels and keeps the size: after an 80 x 80 picture the grey image is 80
    // x 80 too. userId is already the new one, so replies are compared with the new user.
    picture.clear (picture.getBounds(), juce::Colour (0xff555555));
    if (id > 0)
        client->getUserInfo (id, false);
    repaint();
}

// The checks run from cheap to costly: size on disk, reading, announced dimensions, full decoding.
// Limits are inclusive: a file of exactly 33554432 bytes (32 * 1024 * 1024) passes, one byte more
// is refused.
juce::Image UserImageBox::loadCheckedImage (const juce::File& file, juce::String* refusal)
{
    const auto refuse = [refusal] (const char* text)
    {
        if (refusal != nullptr)
            *refusal = text;
        return juce::Image();
    };

    const auto size = file.getSize();
    if (! file.existsAsFile() || size <= 0)
        return refuse ("Image File Is Empty");
    if (size > maxFileBytes)
        return refuse ("Image File Too Large");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return refuse ("Image File Unreadable");

    // A small compressed file can announce huge dimensions, so the header is judged before
    // loadFrom allocates memory for the pixels.
    const auto announced = PictureDecoder::announcedSize (data);
    if (announced.isEmpty())
        return refuse ("Not An Image");
    if (announced.getWidth() > maxSide || announced.getHeight() > maxSide)
        return refuse ("Image Too Large");

    // Decodes the bytes whose header was just checked instead of reading the file again, so a file
    // replaced in between changes nothing.
    auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    if (! image.isValid())
        return refuse ("Not An Image");
    return image;
}

juce::Image UserImageBox::cropToSquare (const juce::Image& source, int side)
{
    // The shorter side sets the square and the surplus is cut evenly: 300 x 200 gives s = 200,
    // taken from x = 50, y = 0. A picture smaller than side is scaled up.
    const auto s = juce::jmin (source.getWidth(), source.getHeight());
    const auto square = source.getClippedImage ({ (source.getWidth() - s) / 2, (source.getHeight() - s) / 2, s, s });
    auto scaled = square.rescaled (side, side, juce::Graphics::mediumResamplingQuality);
    return scaled;
}

bool UserImageBox::setProfileImageFromFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    juce::String refusal;
    const auto image = loadCheckedImage (file, &refusal);
    if (! image.isValid())
    {
        showDisplayMessage (refusal);
        return false;
    }

    const auto square = cropToSquare (image, storedSide);
    // The upload is handed this file, not the image in memory, so it has to be written completely
    // before upload.start.
    const auto target = getCachedPictureFile();
    juce::JPEGImageFormat jpeg;
    // The musician's picture: only its owner may read it.
    const bool written = writeBytesThroughTemporaryFile (
        target, [&] (juce::OutputStream& out) { return jpeg.writeImageToStream (square, out); }, {},
        FileAccess::ownerOnly);
    if (! written)
    {
        showDisplayMessage ("Could Not Save Image");
        return false;
    }

    // Assigned after the file is stored, so a refused picture or a failed write leaves the old one
    // on screen.
    picture = square;
    repaint();
    // The upload says how it went itself ("Profile Updated" or the refusal).
    upload.start (
        [target]
        {
            // The lambda holds a copy of the File and makes its own sender, so it touches no
            // member of the box off the message thread.
            API_Adaptor sender;
            sender.uploadProfileImage (target);
            return ServiceCall::ReplyStep();
        });
    return true;
}

void UserImageBox::showPicture (const juce::File& file)
{
    // No refusal text is asked for: a bad file leaves the current picture without a message. The
    // repaint is left to the caller.
    const auto image = loadCheckedImage (file);
    if (image.isValid())
    {
        picture = image;
    }
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (client.isSource (source))
    {
        API_Adaptor::ResponseList replies;
        client->takeResponses (replies);

        for (int i = replies.size(); --i >= 0;)
        {
            const auto reply = replies[i];
            const auto path = reply.url.toString (false);

            if (path.startsWith ("file"))
            {
                const juce::File local (reply.text);
                if (ImageFileExtensions().contains (local.getFileExtension(), true))
                {
                    showPicture (local);
                    client->removeResponse (reply);
                }
            }
            else if (path.endsWith ("registration/get_user_info/"))
            {
                // A late reply for a user no longer shown is not this box's picture.
                if (clampedInt (reply.tree, "id", userId) != userId)
                    continue;
                // A reply without an "id" gets this far as well, because the check above falls
                // back to userId.
                const auto address = reply.tree["profile_image"].toString();
                if (address.isEmpty())
                    continue;
                // A picture already on disk is shown without a download. Otherwise the text must
                // at least look like a web address before it is requested.
                const auto local = API_Adaptor::getLocalFileForURL (juce::URL (address));
                if (local.existsAsFile())
                    showPicture (local);
                else if (juce::URL::isProbablyAWebsiteURL (address))
                    client->downloadFile (juce::URL (address));
            }
        }
    }
    repaint();
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Only the signed-in user's own picture can be replaced, and one at a time.
    if (userId == -1 || sharedData->getUserId() != userId || upload.isRunning())
        return;

    // launchAsync returns at once, so the chooser is a member: a local one would be destroyed
    // while its dialog is still open.
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png", true);
    // The box may be deleted before the user has chosen; the pointer is then null and the result
    // is dropped.
    juce::Component::SafePointer<UserImageBox> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->setProfileImageFromFile (fc.getResult());
                          });
}

void UserImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    if (userId != -1 && picture.isValid())
    {
        // Keeps the proportions: a downloaded picture, which is not cropped to a square, leaves
        // margins of the dark backdrop.
        g.drawImageWithin (picture, 0, 0, w, h, juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (13.0f);
        g.drawText ("add image", getLocalBounds(), juce::Justification::centred);
    }

    if (upload.isRunning())
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.setFont (13.0f);
        g.drawText (juce::CharPointer_UTF8 ("Uploading\xe2\x80\xa6"), getLocalBounds(), juce::Justification::centred);
    }

    if (w < 8 || h < 8)
        return;

    auto top = findColour (StyleSheet::widgetFillColourId);
    top = top.withBrightness (top.getBrightness() * 0.5f);
    // The hue shifts slightly with the width: 200 pixels give 200 / 15000 = 0.013 of a full turn,
    // about 5 degrees.
    auto bottom = findColour (StyleSheet::panelColourId).withRotatedHue ((float) w / 15000.0f);
    // Brightness ends at 1.0, so the product is capped: 0.8 * 1.5 = 1.2 becomes 1.0.
    const auto scaleBrightness = [] (juce::Colour c, float k)
    { return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * k)); };
    // Pressed is tested before hovered, since a pressed box usually has the mouse over it too.
    if (isMouseButtonDown())
    {
        bottom = scaleBrightness (bottom, 1.5f);
        top = scaleBrightness (top, 1.4f);
    }
    else if (isMouseOver())
    {
        top = scaleBrightness (top, 1.2f);
        bottom = scaleBrightness (bottom, 1.25f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect (getLocalBounds(), 2);
}
