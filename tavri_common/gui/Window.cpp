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

    const auto contentWidth = content->getWidth(), contentHeight = content->getHeight();
    setContentOwned (content, true);
    setUsingNativeTitleBar (true);
    // The fit above allowed for JUCE's own title bar and border, which the
    // native title bar has just removed; fit the window to the content again.
    setContentComponentSize (contentWidth, contentHeight);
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
