// The X11 declarations JUCE keeps behind this switch (Linux only), among them
// its XdndRouting. It must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "tavri_webview/DropRouting.h"

#include "tavri_common/linux/EmbeddedClient.h"
#include "tavri_webview/NavBar.h"
#include "tavri_webview/View.h"

#include <iostream>

namespace TR::GUI::WebView::DropRouting
{
#if JUCE_LINUX
namespace
{
// Walks from the deepest component at position up through its parents and returns the first one of
// Type, so a point over any child of a View still finds that View. position is in topLevel's
// coordinates.
template <typename Type>
Type* findAt (juce::Component& topLevel, juce::Point<int> position)
{
    for (auto* c = topLevel.getComponentAt (position); c != nullptr; c = c->getParentComponent())
        if (auto* found = dynamic_cast<Type*> (c))
            return found;

    return nullptr;
}

// A depth-first search of the whole tree under component. It tells a window whose View is parked
// out of sight apart from a window that has no View at all.
bool containsView (juce::Component& component)
{
    if (dynamic_cast<View*> (&component) != nullptr)
        return true;

    for (auto* child : component.getChildren())
        if (containsView (*child))
            return true;

    return false;
}

// Answers juce::XdndRouting's questions during a drag from another application: which X11 window
// takes it, what to say when a drop is refused, and where the files of an accepted drop go.
class Routing final : public juce::XdndRouting
{
public:
    ::Window windowTakingDrop (juce::Component& topLevel, juce::Point<int> position) override
    {
        // A view still parked out of sight (behind the splash) is never under the pointer.
        if (auto* view = findAt<View> (topLevel, position); view != nullptr && view->isShowing())
            return (::Window) TR::Linux::embeddedClientWindow (*view);

        // None is X11's empty window id: no window under the pointer takes the drop.
        return None;
    }

    void dropRefused (juce::Component& topLevel, juce::Point<int> position) override
    {
        // The navigation bar is tested first, so a drop on the bar is reported as such even in a
        // window that has a View.
        const auto* where = findAt<NavBar> (topLevel, position) != nullptr ? "on the navigation bar"
                          : containsView (topLevel)                         ? "outside the page (the page is not shown yet)"
                                                                            : "on a window that shows no page";
        std::cout << "Refused a drop " << where << ": only the page takes dropped files" << std::endl;
    }

    void filesDropped (juce::Component& topLevel, juce::Point<int> position, const juce::StringArray& files) override
    {
        // The point is converted into the View's own coordinates, which the page then receives as
        // x and y.
        if (auto* view = findAt<View> (topLevel, position))
            view->deliverDroppedFiles (files, view->getLocalPoint (&topLevel, position));
        else
            std::cout << "Dropped files arrived where no page is; they were not handed on" << std::endl;
    }
};
} // namespace

void install()
{
    // Function-local statics: routing lives until the program ends, and setXdndRouting runs only
    // on the first call, however many Views call install().
    static Routing routing;
    static const bool installed = [] { juce::setXdndRouting (&routing); return true; }();
    juce::ignoreUnused (installed);
}
#else
void install() {}
#endif
} // namespace TR::GUI::WebView::DropRouting
