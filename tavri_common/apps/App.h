#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace TR::Apps
{
/** The application object: name "Tavri", the project's version ("0.1.0"). The command line is
    ignored; start-up is delegated to init(). */
class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;

    /** Called once on the message thread during start-up. */
    virtual void init() = 0;
};

/** An application that owns one window of the given type for its whole life. */
template <typename WindowType>
class Basic : public App
{
public:
    ~Basic() override { window.reset(); }

    void shutdown() override { window.reset(); }

    void init() override
    {
        window.reset();
        window = std::make_unique<WindowType>();
    }

private:
    std::unique_ptr<WindowType> window;
};
} // namespace TR::Apps
