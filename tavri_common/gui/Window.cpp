#include "tavri_common/gui/Window.h"

namespace TR::GUI
{
Window::Window (const juce::String& title, juce::Component* content)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true)
{
    if (content->getWidth() < 1 || content->getHeight() < 1)
        content->setSize (300, 300);

    setContentOwned (content, true);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    content->setVisible (true);
    setVisible (true);
}

Window::~Window() = default;

void Window::userTriedToCloseWindow()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}
} // namespace TR::GUI
