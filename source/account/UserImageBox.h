#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "online/ServiceCall.h"
#include "ui/PictureDecoder.h"

class MySharedData;

/*  A user's picture, fetched through the service: the box asks for the user's information, whose
    "profile_image" is shown from its cache file or downloaded. For the signed-in user a click opens a
    picture chooser; the chosen picture is cropped to its centre square, scaled to 80 x 80, stored as
    "Profile Image.jpeg" (through a temporary file) and uploaded off the message thread; while the upload
    runs the box says "Uploading…" and a click chooses nothing. Files that are not pictures, empty or
    too large are refused with a message and the old picture stays. Message thread.
*/
class UserImageBox : public juce::Component, public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    /** Follows another user: clears the picture to dark grey and asks for the user's information (ids
        below 1 ask nothing). Nothing when id is the one shown. */
    void setUserId (int id);
    int getUserId() const noexcept { return userId; }

    /** Crops, scales, stores and uploads a chosen picture; false (with a message, nothing changed) when
        the file is refused or cannot be stored. An empty file (cancelled chooser) does nothing. */
    bool setProfileImageFromFile (const juce::File& file);

    /** Decodes a picture file, refusing files that are empty, larger than maxFileBytes, not a picture or
        whose header announces more than maxSide pixels on a side. Invalid image when refused. */
    static juce::Image loadCheckedImage (const juce::File& file, juce::String* refusal = nullptr);

    /** The centre square of a picture, scaled to side x side. */
    static juce::Image cropToSquare (const juce::Image& source, int side);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::Image picture;
    /** "Profile Image.jpeg" in the user settings folder. */
    juce::File getCachedPictureFile() const;
    API_Adaptor& getClient() noexcept { return *client; }
    /** True while a chosen picture is being uploaded. */
    bool isUploading() const noexcept { return upload.isRunning(); }
    /** The chooser opened by the last click (null when none was opened). */
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

    static constexpr int storedSide = 80;
    static constexpr int maxSide = PictureDecoder::maxPixelSide;
    static constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

private:
    void showPicture (const juce::File& file);

    std::shared_ptr<MySharedData> sharedData;
    /** The user's information and picture, still on their way when the box closes, are cancelled; closing
        never waits for them. */
    PanelClient client { *this };
    int userId = -1;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ValueTree accountTree;
    ServiceCall upload;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
