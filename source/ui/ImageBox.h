#pragma once

#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "ui/ColorShiftingComponent.h"

/** Shows one picture given by a web address or, for trusted local callers, a file: a picture that an
    earlier download left in the download cache is shown at once, otherwise it is downloaded through the
    box's own service client and shown when it arrives (a row of dots meanwhile). The picture's shorter
    side spans the box's shorter side; the rest is cut off or repeats. Clicks pass through the box.

    Addresses from service data are fetched only under the client's rule (https, or http to a loopback
    host) and find their cache file only through API_Adaptor::getLocalFileForURL; a file path is loaded only
    when the caller says it is its own. Message thread.
*/
class ImageBox : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    /** Where a source comes from: service data (addresses only) or the program itself (also file paths). */
    enum class Origin
    {
        serviceData,
        localCaller
    };

    ImageBox();
    ~ImageBox() override;

    /** Shows source: nothing for the source already shown; empty clears the picture; an allowed web address
        shows its cached file or starts its download (other schemes and hosts clear the picture and fetch
        nothing); an absolute file path is loaded only for Origin::localCaller; anything else keeps the
        picture. */
    void setImageURL (const juce::String& source, Origin origin = Origin::serviceData);

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** A finished image download of the box's client (".jpg", ".jpeg", ".png", any case) becomes the
        picture and its reply is removed. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    const juce::Image& getSourceImage() const noexcept { return sourceImage; }
    const juce::Image& getShownImage() const noexcept { return shownImage; }
    const juce::String& getURL() const noexcept { return url; }
    API_Adaptor& getClient() noexcept { return *client; }
    /** True while the client is working on a request or a download. */
    bool isDownloading() const;

private:
    /** A download still running when the box closes is cancelled; closing never waits for it. */
    PanelClient client { *this };
    juce::Image sourceImage;
    juce::Image shownImage;
    juce::String url;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
