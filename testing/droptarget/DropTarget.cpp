// A window that accepts files dropped from other applications and prints
// each dropped path on its own line, then "DROP_END", on stdout. End-to-end
// tests drop the app's exports on it to see what a DAW would receive.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
class Target : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    Target() { setSize (300, 300); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (hovering ? juce::Colours::darkgreen : juce::Colours::darkslategrey);
    }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { hovering = true; repaint(); }
    void fileDragExit (const juce::StringArray&) override { hovering = false; repaint(); }

    void filesDropped (const juce::StringArray& files, int, int) override
    {
        hovering = false;
        repaint();
        for (const auto& f : files)
            std::cout << f << "\n";
        std::cout << "DROP_END" << std::endl;
    }

private:
    bool hovering = false;
};

class Window : public juce::DocumentWindow
{
public:
    Window() : juce::DocumentWindow ("Tavri Drop Target", juce::Colours::black, 0, true)
    {
        setContentOwned (new Target(), true);
        setUsingNativeTitleBar (true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};

class DropTargetApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tavri Drop Target"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override
    {
        window = std::make_unique<Window>();
        std::cout << "READY" << std::endl;
    }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (DropTargetApp)
