#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

// A test that shows a web view makes JUCE re-execute this binary as the
// view's helper process, which the application entry would normally catch.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

// Tests run on the main thread, which is also JUCE's message thread; the
// initialiser's destructor deletes the DeletedAtShutdown singletons.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
