#pragma once

#include "tavri_common/linux/QuitSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace TR::Apps
{
/** The application object: name "Tavri", the project's version ("0.1.0"). The command line is
    ignored; start-up is delegated to init(). SIGTERM, SIGINT and SIGHUP ask
    it to quit (systemRequestedQuit) on the message thread, with one line on
    stdout. */
class App : public juce::JUCEApplication
{
public:
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;

    /** Called once on the message thread during start-up. */
    virtual void init() = 0;

private:
    std::unique_ptr<Linux::QuitSignals> quitSignals;
};

/** An application that owns one window of the given type for its whole life. */
template <typename WindowType>
class Basic : public App
{
public:
    ~Basic() override { window.reset(); }

    void shutdown() override { window.reset(); }

    /** Closes the window the way its close button does, so a quit from the
        system (or a signal) ends work in flight the same way. */
    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->userTriedToCloseWindow();
        else
            quit();
    }

    void init() override
    {
        window.reset();
        window = std::make_unique<WindowType>();
    }

private:
    std::unique_ptr<WindowType> window;
};
} // namespace TR::Apps
