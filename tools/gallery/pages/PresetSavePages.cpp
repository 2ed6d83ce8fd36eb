// Gallery pages of the preset save panel at its own size (300 x 420): "preset-save" (signed in, a named
// preset with tags and comments, the user box with a picture), "preset-save-signed-out" (placeholders,
// "save" disabled), "preset-save-sharing" (saved, the service stand-in holding the upload: "Sharing…") and
// "preset-save-not-shared" (saved, no service answered: the reason under the button). The service address
// points at a closed loopback port, or the stand-in, so nothing leaves the machine; a saved file is deleted.

#include "GalleryPage.h"

#include "account/UserInfoBox.h"
#include "browser/PresetSavePanel.h"
#include "core/shared/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ServiceStandIn.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

namespace
{
enum class Share
{
    none,
    held,
    unanswered
};

struct PresetSavePage : juce::Component
{
    explicit PresetSavePage (bool signedIn, Share shareState = Share::none) : share (shareState)
    {
        API_Adaptor::setBaseAddress (share == Share::held ? standIn.getBaseAddress()
                                                          : juce::String ("http://127.0.0.1:9/"));
        if (share == Share::held)
            standIn.hold();
        auto data = MySharedData::getInstance();
        data->clearUserData();

        if (signedIn)
        {
            juce::ValueTree reply ("response");
            reply.setProperty ("id", 7, nullptr);
            reply.setProperty ("email", "ann@example.com", nullptr);
            reply.setProperty ("name", "Ann Example", nullptr);
            reply.setProperty ("headline", "Sound designer", nullptr);
            data->mergeUserData (reply);

            auto meta = processor.getMeta();
            meta.setProperty ("name", "Night Drive", nullptr);
            meta.setProperty ("tags", "warm,bus,\"tape, slow\"", nullptr);
            meta.setProperty ("comments", "Gentle tape drive for buses; push the input for more grit.", nullptr);
        }

        panel = std::make_unique<PresetSavePanel> (processor);
        addAndMakeVisible (*panel);
        setSize (300, 420);

        if (signedIn)
        {
            // A picture as a chosen one would look: 80 x 80.
            juce::Image face (juce::Image::RGB, 80, 80, true);
            juce::Graphics g (face);
            g.setGradientFill (
                juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 80, 80, false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.fillEllipse (25, 15, 30, 30);
            g.fillEllipse (15, 50, 50, 40);
            panel->getUserBox().imageBox.picture = face;
        }
    }

    ~PresetSavePage() override
    {
        panel.reset();
        standIn.release();
        if (saved != juce::File())
            saved.deleteFile();
        MySharedData::getInstance()->clearUserData();
        API_Adaptor::setBaseAddress ({});
    }

    void resized() override { panel->setBounds (getLocalBounds()); }

    /** Presses "save" and waits for the state the page shows. */
    void saveAndShare()
    {
        if (share == Share::none)
            return;
        saved = processor.getPresetSaveTarget ("Night Drive", panel->packCombo.getText());
        panel->save();
        if (share == Share::held)
            pumpMessageLoopUntil ([this] { return ! standIn.getRequests ("presets/upload_preset/").isEmpty(); });
        else
            pumpMessageLoopUntil ([this] { return panel->isShareStatusError(); });
        pumpMessageLoop (50);
    }

    Share share;
    ServiceStandIn standIn;
    juce::File saved;
    TestProcessor processor { "Gallery Save" };
    std::unique_ptr<PresetSavePanel> panel;
};

GalleryPage savePage (const char* name, const char* description, bool signedIn, Share share = Share::none)
{
    return { name,
             description,
             300,
             420,
             1.0f,
             [signedIn, share] { return std::make_unique<PresetSavePage> (signedIn, share); },
             [] (TestWindow&, juce::Component& page)
             {
                 // Let the posted selection of the pack combo arrive.
                 pumpMessageLoop (200);
                 if (auto* p = dynamic_cast<PresetSavePage*> (&page))
                     p->saveAndShare();
             } };
}

const GalleryPageRegistration
    signedIn (savePage ("preset-save", "Preset save panel, signed in: a named preset with tags and comments", true));
const GalleryPageRegistration signedOut (savePage ("preset-save-signed-out",
                                                   "Preset save panel, signed out: placeholders and save disabled",
                                                   false));
const GalleryPageRegistration sharing (savePage ("preset-save-sharing",
                                                 "Preset save panel, saved and sharing: the service holds the upload",
                                                 true, Share::held));
const GalleryPageRegistration notShared (savePage ("preset-save-not-shared",
                                                   "Preset save panel, saved but not shared: no service answered", true,
                                                   Share::unanswered));
} // namespace
