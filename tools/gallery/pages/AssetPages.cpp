// Gallery page of the embedded pictures: the four knob layers alone and stacked, the logo and the
// sign-in picture.

#include "GalleryPage.h"

#include "ui/EmbeddedAssets.h"
#include "ui/StyleSheet.h"

namespace
{
// Parses embedded data by name, SVG text here, into a drawable. The result is null when the data
// cannot be parsed, so whoever draws it has to check first, as drawInOwnBox does.
std::unique_ptr<juce::Drawable> loadDrawable (const char* name)
{
    const auto data = EmbeddedAssets::getData (name);
    return juce::Drawable::createFromImageData (data.getData(), data.getSize());
}

// Decodes the bytes with whichever image format recognises them. A failed decode gives an invalid
// image of 0 x 0, which draws nothing and shows up as "0 x 0" in the caption.
juce::Image loadImage (const char* name)
{
    const auto data = EmbeddedAssets::getData (name);
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

struct AssetPage : juce::Component
{
    AssetPage()
    {
        // The order fixes the indexes used in paint and drawInOwnBox: 0 track, 1 body, 2
        // highlights, 3 the turning glow. A layer that fails to load is still pushed as null, so
        // the later ones keep their places.
        for (const auto* name : { "knob_track_svg", "knob_svg", "knob_highlights_svg", "knob_highlights_rot_svg" })
            layers.push_back (loadDrawable (name));
        logo = loadImage ("Quillmere_Logo_png");
        signIn = loadImage ("gmail_logo_jpg");
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setFont (makeFont (12.0f));
        g.setColour (findColour (StyleSheet::textColourId));

        static const char* const names[] = { "knob_track.svg", "knob.svg", "knob_highlights.svg",
                                             "knob_highlights_rot.svg" };
        for (size_t i = 0; i < layers.size(); ++i)
        {
            // Boxes start at x = 10, 160, 310 and 460; the last ends at 600, which leaves 20 px
            // before the stacked knob at 620.
            const juce::Rectangle<float> box (10.0f + 150.0f * (float) i, 10.0f, 140.0f, 140.0f);
            g.setColour (findColour (StyleSheet::deepShadeColourId));
            g.fillRect (box);
            drawInOwnBox (g, i, box);
            // The fill changed the current colour, so the text colour is set again before the
            // caption.
            g.setColour (findColour (StyleSheet::textColourId));
            g.drawText (names[i], box.translated (0.0f, 144.0f).withHeight (16.0f), juce::Justification::centred);
        }

        // Stacked as a knob shows them: track behind, body and pointer glow turned to a value of 0.7,
        // highlights over them.
        const juce::Rectangle<float> knob (620.0f, 10.0f, 140.0f, 140.0f);
        g.setColour (findColour (StyleSheet::deepShadeColourId));
        g.fillRect (knob);
        drawInOwnBox (g, 0, knob);
        // The body is inset by an eighth of the width on each side: 140 / 8 = 17.5, which leaves a
        // square of 105 px inside the track.
        const auto body = knob.reduced (knob.getWidth() / 8.0f);
        // The sweep is 270 degrees starting at 225, in radians clockwise from the top. For 0.7
        // that is 189 + 225 = 414 degrees, which is 54 degrees past the top.
        const auto angle = 0.7f * 4.712389f + 3.9269907f;
        for (size_t i : { (size_t) 1, (size_t) 3 })
        {
            // Restores the transform after each layer; without it the glow would be turned twice.
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::rotation (angle, body.getCentreX(), body.getCentreY()));
            drawInOwnBox (g, i, body);
        }
        // Drawn outside the rotation, so the highlights stay upright whatever the value is.
        drawInOwnBox (g, 2, body);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText ("stacked, value 0.7", knob.translated (0.0f, 144.0f).withHeight (16.0f),
                    juce::Justification::centred);

        g.drawImageWithin (logo, 780, 10, 140, 140, juce::RectanglePlacement::centred);
        g.drawText ("Quillmere_Logo.png " + juce::String (logo.getWidth()) + " x " + juce::String (logo.getHeight()),
                    770, 154, 160, 16, juce::Justification::centred);
        g.drawImageWithin (signIn, 940, 10, 140, 140, juce::RectanglePlacement::centred);
        g.drawText ("gmail_logo.jpg " + juce::String (signIn.getWidth()) + " x " + juce::String (signIn.getHeight()),
                    930, 154, 160, 16, juce::Justification::centred);
    }

    /** Draws layer i scaled from its file's own box (161 x 160 for the track, 133 x 133 for the others)
        into box, as the knob does: the layers share one coordinate box whatever their drawn bounds. */
    void drawInOwnBox (juce::Graphics& g, size_t i, juce::Rectangle<float> box) const
    {
        if (layers[i] == nullptr)
            return;
        // The drawing scale follows from the file's box: the track in 140 px gets 140 / 161 =
        // 0.87, the body in 105 px gets 105 / 133 = 0.79.
        const auto side = i == 0 ? 161.0f : 133.0f;
        const auto scale = box.getWidth() / side;
        // Scaling comes first and the move second, so the box position is not scaled along with
        // the picture.
        layers[i]->draw (g, 1.0f, juce::AffineTransform::scale (scale).translated (box.getX(), box.getY()));
    }

    std::vector<std::unique_ptr<juce::Drawable>> layers;
    juce::Image logo, signIn;
};

// The width of 1090 is where the sign-in caption ends (930 + 160). No preparation step is given,
// as the constructor loads everything that paint needs.
const GalleryPageRegistration assetPage ({ "assets",
                                           "The embedded knob layers (alone and stacked), logo and sign-in picture",
                                           1090,
                                           180,
                                           1.0f,
                                           [] { return std::make_unique<AssetPage>(); },
                                           {} });
} // namespace
