#pragma once

#include <memory>
#include <juce_graphics/juce_graphics.h>

/** What the display shows in area (screen pixels, the root window's), read back from the X server with
    every window over it (a plug-in's own child windows included). An invalid image when there is no display
    or the area is empty. The X library is loaded at run time: its headers' macros clash with the
    framework's names, so no test file needs them. */
juce::Image readScreenArea (juce::Rectangle<int> areaInScreenPixels);

/** A connection to the display kept open for many reads (readScreenArea opens one per read), so a
    watch can read the screen as often as it likes. Any one thread at a time: a thread of the test's own
    reads the screen while the message thread is busy with what the test drives. */
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();

    /** False when there is no display to read. */
    bool isValid() const;

    /** As readScreenArea, through this connection. */
    juce::Image read (juce::Rectangle<int> areaInScreenPixels);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};

/** A left click at a point of the screen (screen pixels, the root window's) made by the X server's test
    extension, so it goes to whatever window is on top there, as a person's click does (an event sent to a
    window's peer goes to that window whatever covers it). False when there is no display or no extension
    (libXtst, which Debian's x11-utils brings). The pointer gets there first and rests for restMs (the
    message loop pumped meanwhile) before the button goes down and up; with restMs 0 they follow the move
    at once, the loop not pumped between. Those events come through the message loop too: pump it after.
    Message thread. */
bool clickScreenAt (juce::Point<int> screenPixel, int restMs = 150);

/** A left click where the X pointer rests, without moving it (no motion event at all), as clickScreenAt's
    click. False when there is no display or no extension. */
bool clickScreenPointer();

/** The pointer to a point of the screen and the left button down there at once, held until
    releaseScreenPointer: a press the program may first learn of from the pointer's state while it handles
    the move. As clickScreenAt with restMs 0, without the release. */
bool pressScreenAt (juce::Point<int> screenPixel);

/** The left button up where the X pointer rests. */
bool releaseScreenPointer();

/** Moves the X pointer to a point of the screen, as clickScreenAt does before its click. */
bool moveScreenPointer (juce::Point<int> screenPixel);
