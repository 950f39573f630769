#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::GUI
{
/** The main document window: native title bar, resizable, owns its content.
    Closing it stops the message loop, which ends the application. */
class Window : public juce::DocumentWindow
{
public:
    Window (const juce::String& title, juce::Component* content);
    ~Window() override;

    void userTriedToCloseWindow() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};

/** A window whose content is a new ContentType, titled with the application name. */
template <typename ContentType>
class BasicWindow : public Window
{
public:
    BasicWindow() : Window ("Tavri", new ContentType()) {}
    ~BasicWindow() override = default;
};
} // namespace TR::GUI
