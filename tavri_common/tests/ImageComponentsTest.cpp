/*
 * Tests the TR::GUI image components against images embedded through TR::Binaries. Drawing tests
 * size a component, paint it offscreen with render, and compare the result with the decoded
 * source. opaqueSpan finds where the opaque part starts and ends along a middle line, and
 * meanDifference compares sampled pixels with box-averaged source pixels. The OptionalComp and
 * ImageButton tests use Probe children, which report their own deletion, and synthesised mouse
 * events to check ownership, replacement order, hit-testing and when a click fires. Tests that use
 * names with no embedded data erase those names from the global entries table afterwards, so later
 * tests find the table as it was.
 */
#include "tavri_common/binaries/Binaries.h"
#include "tavri_common/gui/DynamicImage.h"
#include "tavri_common/gui/ImageButton.h"
#include "tavri_common/gui/ImageComp.h"
#include "tavri_common/gui/OptionalComp.h"
#include "tavri_common/gui/SVGComp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace
{
using namespace TR::GUI;

/** Paints a component and its children into a fresh transparent image of its size. */
juce::Image render (juce::Component& component)
{
    // The last argument clears the image to transparent, so every pixel the component leaves alone
    // has alpha 0; the missing-image and SVG tests rely on that.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // Children are painted too, which is how the content inside an ImageButton or DynamicImage
    // reaches the image.
    component.paintEntireComponent (g, false);
    return image;
}

juce::Image embeddedImage (const std::string& fileName)
{
    const auto& raw = TR::Binaries::getGlobalGetter().entries[fileName];
    // ImageCache keys decoded images by their data, so repeated lookups of one entry return the
    // same decoded image.
    return juce::ImageCache::getFromMemory (raw.data, raw.size);
}

/** First and last index along a line whose pixel is mostly opaque, or {-1, -1}. */
std::pair<int, int> opaqueSpan (const juce::Image& image, bool alongRow, int line)
{
    const int length = alongRow ? image.getWidth() : image.getHeight();
    int first = -1, last = -1;
    for (int i = 0; i < length; ++i)
    {
        const auto alpha = alongRow ? image.getPixelAt (i, line).getAlpha() : image.getPixelAt (line, i).getAlpha();
        // Alpha above 127 means at least half coverage, which leaves out faint antialiased edge
        // pixels; callers allow one pixel of slack.
        if (alpha > 127)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return { first, last };
}

/** Mean difference per channel (premultiplied, 0..255) between the drawing
    and the source scaled by independent x and y factors, each drawn pixel
    compared with the average of the source pixels it covers. */
double meanDifference (const juce::Image& drawn, const juce::Image& source, double scaleX, double scaleY)
{
    double total = 0;
    int count = 0;
    // Only every third pixel in each direction is sampled, which keeps the large splash cases
    // fast.
    for (int y = 0; y < drawn.getHeight(); y += 3)
    {
        for (int x = 0; x < drawn.getWidth(); x += 3)
        {
            // A drawn pixel x covers source columns x/scaleX up to (x+1)/scaleX, at least one
            // wide. For example, splash at scale 1/3 with x 10 gives x0 30 and x1 33; at scale 2
            // with x 5 it gives x0 2 and x1 3.
            const int x0 = (int) (x / scaleX), x1 = juce::jmax (x0 + 1, (int) ((x + 1) / scaleX));
            const int y0 = (int) (y / scaleY), y1 = juce::jmax (y0 + 1, (int) ((y + 1) / scaleY));
            double expected[4] = {};
            // The loops stop at the source edge, so the last drawn pixels do not read past it.
            for (int sy = y0; sy < juce::jmin (y1, source.getHeight()); ++sy)
            {
                for (int sx = x0; sx < juce::jmin (x1, source.getWidth()); ++sx)
                {
                    const auto p = source.getPixelAt (sx, sy).getPixelARGB();
                    expected[0] += p.getAlpha();
                    expected[1] += p.getRed();
                    expected[2] += p.getGreen();
                    expected[3] += p.getBlue();
                }
            }
            // n counts only the source pixels actually summed; a drawn pixel that maps wholly
            // outside the source gives zero and is skipped.
            const double n = (juce::jmin (y1, source.getHeight()) - y0) * (juce::jmin (x1, source.getWidth()) - x0);
            if (n <= 0)
                continue;
            const auto a = drawn.getPixelAt (x, y).getPixelARGB();
            total += std::abs (a.getAlpha() - expected[0] / n) + std::abs (a.getRed() - expected[1] / n)
                     + std::abs (a.getGreen() - expected[2] / n) + std::abs (a.getBlue() - expected[3] / n);
            count += 4;
        }
    }
    return total / count;
}

TEST (ImageComp, DrawsTheImageStretchedOntoItsBounds)
{
    struct Case
    {
        const char* what;
        std::string fileName;
        int width, height;
        std::function<std::unique_ptr<juce::Component> (const std::string&)> make;
    };
    auto imageComp = [] (const std::string& f) { return std::make_unique<ImageComp> (f); };
    auto button = [] (const std::string& f) { return std::make_unique<ImageButton> (f, [] {}); };
    auto dynamicImage = [] (const std::string& f) { return std::make_unique<DynamicImage> (f); };

    // The splash source is 3000 by 1800, so 1000 by 600 keeps its shape at a third. 600 by 600
    // gives scaleX 0.2 and scaleY 1/3, so letter-boxing would move the spans.
    const Case cases[] = {
        { "splash at a third", "Tavri Splash Screen.png", 1000, 600, imageComp },
        { "splash squeezed into a square", "Tavri Splash Screen.png", 600, 600, imageComp },
        { "button at half size", "back-button.png", 30, 30, button },
        { "button stretched wide", "force-button.png", 90, 45, dynamicImage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto source = embeddedImage (c.fileName);
        ASSERT_TRUE (source.isValid());
        const double scaleX = c.width / (double) source.getWidth();
        const double scaleY = c.height / (double) source.getHeight();

        auto component = c.make (c.fileName);
        component->setBounds (0, 0, c.width, c.height);
        const auto drawn = render (*component);

        // Where the opaque part starts and ends across the middle, in both
        // directions: scaled by each axis's own factor, not letter-boxed.
        const auto sourceRow = opaqueSpan (source, true, source.getHeight() / 2);
        const auto sourceColumn = opaqueSpan (source, false, source.getWidth() / 2);
        const auto row = opaqueSpan (drawn, true, c.height / 2);
        const auto column = opaqueSpan (drawn, false, c.width / 2);
        // The source must have an opaque pixel on its middle row; otherwise the checks would only
        // compare -1 with -1.
        ASSERT_GE (sourceRow.first, 0);
        EXPECT_NEAR (row.first, sourceRow.first * scaleX, 1.0);
        // Adding one turns a last index into an end edge, so it scales as a length: a source end
        // of 3000 at scale 1/3 expects a drawn end of 1000, which is last index 999.
        EXPECT_NEAR (row.second + 1, (sourceRow.second + 1) * scaleX, 1.0);
        EXPECT_NEAR (column.first, sourceColumn.first * scaleY, 1.0);
        EXPECT_NEAR (column.second + 1, (sourceColumn.second + 1) * scaleY, 1.0);

        // And the picture inside matches the source at the same relative place.
        EXPECT_LT (meanDifference (drawn, source, scaleX, scaleY), 6.0);
    }
}

TEST (ImageComp, SharesDecodedImagesAndShowsNothingForMissingData)
{
    ImageComp a ("Tavri Splash Screen.png"), b ("Tavri Splash Screen.png");
    ASSERT_TRUE (a.getImage().isValid());
    // Equal pixel data pointers show that both components hold one shared decoded image rather
    // than two copies.
    EXPECT_EQ (a.getImage().getPixelData(), b.getImage().getPixelData()) << "decoded once, through the cache";
    EXPECT_EQ (a.getImage().getWidth(), 3000);
    EXPECT_EQ (a.getImage().getHeight(), 1800);

    const std::string missing = "tavri-test-missing.png";
    {
        // A name with no data gives an invalid image, and painting it must leave every pixel of
        // the render transparent.
        ImageComp none (missing);
        EXPECT_FALSE (none.getImage().isValid());
        none.setBounds (0, 0, 40, 30);
        const auto drawn = render (none);
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                ASSERT_EQ (drawn.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    }
    // The lookup above used this name, so it is erased to leave the global table as it was.
    TR::Binaries::getGlobalGetter().entries.erase (missing);
}

/** A child that reports its own deletion. */
struct Probe : juce::Component
{
    // Called from the destructor, so a test can inspect other objects at the exact moment of
    // deletion.
    std::function<void()> onDelete;
    ~Probe() override
    {
        if (onDelete)
            onDelete();
    }
};

TEST (OptionalComp, SetReplacesTheChildDeletingTheOldOneFirst)
{
    OptionalComp holder;
    holder.setBounds (0, 0, 200, 100);

    auto* first = new Probe();
    // set takes ownership of a raw pointer from new, then shows the child, parents it and sizes it
    // to the holder's local bounds.
    holder.set (first);
    EXPECT_EQ (holder.getChild(), first);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getParentComponent(), &holder);
    EXPECT_EQ (first->getBounds(), holder.getLocalBounds());

    auto* second = new Probe();
    bool firstDeleted = false, secondShownBeforeThat = false;
    // Records at deletion time whether the second child was already shown or parented; false
    // proves that the old child goes before the new one is added.
    first->onDelete = [&]
    {
        firstDeleted = true;
        secondShownBeforeThat = second->isVisible() || second->getParentComponent() != nullptr;
    };
    holder.set (second);
    EXPECT_TRUE (firstDeleted);
    EXPECT_FALSE (secondShownBeforeThat);
    EXPECT_EQ (holder.getNumChildComponents(), 1);
    EXPECT_TRUE (second->isVisible());
    EXPECT_EQ (second->getParentComponent(), &holder);
    EXPECT_EQ (second->getBounds(), holder.getLocalBounds());

    // Moving and resizing the holder refits the child to the new local bounds, always at origin 0,
    // 0.
    holder.setBounds (10, 10, 50, 40);
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 50, 40));

    bool secondDeleted = false;
    second->onDelete = [&] { secondDeleted = true; };
    holder.clear();
    EXPECT_TRUE (secondDeleted);
    EXPECT_EQ (holder.getChild(), nullptr);
    EXPECT_EQ (holder.getNumChildComponents(), 0);

    // A second clear with no child must leave the holder empty and do nothing else.
    holder.clear();
    EXPECT_EQ (holder.getChild(), nullptr);
    EXPECT_EQ (holder.getNumChildComponents(), 0);

    bool lastDeleted = false;
    {
        // The holder's destructor must delete a child it still holds.
        OptionalComp scoped;
        auto* last = new Probe();
        last->onDelete = [&] { lastDeleted = true; };
        scoped.set (last);
    }
    EXPECT_TRUE (lastDeleted) << "the holder deletes its child";
}

TEST (DynamicImage, PicksTheSvgComponentOnlyForNamesEndingInLowerCaseSvg)
{
    struct Case { const char* fileName; bool svg; };
    // Any name whose last three characters are lowercase svg picks SVGComp, with or without a dot;
    // other cases and trailing suffixes pick ImageComp.
    const Case cases[] = {
        { "tavri-test.svg", true },
        { "tavri-testsvg", true },
        { "tavri-test.SVG", false },
        { "tavri-test.Svg", false },
        { "tavri-test.svg.png", false },
        { "back-button.png", false },
    };

    auto& entries = TR::Binaries::getGlobalGetter().entries;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // Only names that were absent before the case are erased after it, so real embedded
        // entries are kept.
        const bool registered = entries.count (c.fileName) > 0;
        {
            DynamicImage image (c.fileName);
            image.setBounds (0, 0, 30, 20);
            auto* content = image.getContent();
            // Content exists even for names with no data, so layout code can rely on it.
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (dynamic_cast<SVGComp*> (content) != nullptr, c.svg);
            EXPECT_EQ (dynamic_cast<ImageComp*> (content) != nullptr, ! c.svg);
            // The content's parent must fill the DynamicImage, whatever holder sits between them.
            EXPECT_EQ (content->getParentComponent()->getBounds(), image.getLocalBounds());
        }
        if (! registered)
            entries.erase (c.fileName);
    }
}

TEST (DynamicImage, DrawsAnSvgStretchedToItsViewBox)
{
    // A 10 x 10 view box whose left half is red.
    static const char svg[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                              "<rect x=\"0\" y=\"0\" width=\"5\" height=\"10\" fill=\"#ff0000\"/></svg>";
    const char* const resourceNames[] = { "tavritest_svg" };
    const char* const fileNames[] = { "tavri-test-half.svg" };
    // The table maps each file name to a resource name and a getter that fills in the size; the
    // size excludes the terminating zero.
    TR::Binaries::registerTable (resourceNames, fileNames, 1, [] (const char*, int& size) -> const char*
    {
        size = (int) sizeof (svg) - 1;
        return svg;
    });

    {
        DynamicImage image (fileNames[0]);
        ASSERT_NE (dynamic_cast<SVGComp*> (image.getContent()), nullptr);
        // The 10 by 10 view box drawn at 80 by 40 scales x by 8 and y by 4, so red covers x 0..40
        // over the full height. The sample points keep a few pixels away from that boundary and
        // from the edges, where antialiasing blends.
        image.setBounds (0, 0, 80, 40);
        const auto drawn = render (image);

        // Stretched, the red half covers x 0..40 over the full height.
        for (const auto& [x, y] : { std::pair { 2, 2 }, { 37, 20 }, { 20, 37 } })
            EXPECT_EQ (drawn.getPixelAt (x, y), juce::Colours::red) << x << "," << y;
        for (const auto& [x, y] : { std::pair { 43, 20 }, { 78, 2 }, { 60, 37 } })
            EXPECT_EQ (drawn.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    }

    // No document, or not an SVG one: nothing drawn, nothing broken.
    static const char notSvg[] = "<html><body>hello</body></html>";
    const char* const otherFiles[] = { "tavri-test-empty.svg", "tavri-test-html.svg" };
    const char* const otherNames[] = { "empty_svg", "html_svg" };
    // empty_svg yields a null pointer with size 0, and html_svg yields HTML text; both must build
    // a component that paints nothing.
    TR::Binaries::registerTable (otherNames, otherFiles, 2, [] (const char* name, int& size) -> const char*
    {
        size = std::string (name) == "html_svg" ? (int) sizeof (notSvg) - 1 : 0;
        return size > 0 ? notSvg : nullptr;
    });
    for (const auto* fileName : otherFiles)
    {
        SCOPED_TRACE (fileName);
        DynamicImage image (fileName);
        image.setBounds (0, 0, 20, 20);
        const auto drawn = render (image);
        EXPECT_EQ (drawn.getPixelAt (10, 10).getAlpha(), 0);
    }

    // Removes the three names registered here, so later tests see the table as it was.
    auto& entries = TR::Binaries::getGlobalGetter().entries;
    for (const auto* fileName : { fileNames[0], otherFiles[0], otherFiles[1] })
        entries.erase (fileName);
}

// Both the event component and the originator are the component, position is in its coordinates,
// and the mouse-down position and time equal the event's own; one click, no drag.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, position, now, 1, false };
}

TEST (ImageButton, EveryPressInsideReachesTheButtonAndFiresAtOnce)
{
    int clicks = 0;
    juce::Component parent;
    parent.setBounds (0, 0, 100, 100);
    parent.setVisible (true);
    ImageButton button ("back-button.png", [&] { ++clicks; });
    parent.addAndMakeVisible (button);
    button.setBounds (20, 20, 60, 60);

    // The corners of the image are transparent, yet part of the button.
    const auto drawn = render (button);
    // These checks confirm that the corners are transparent, so the later corner hits show that
    // hit-testing ignores alpha.
    ASSERT_EQ (drawn.getPixelAt (0, 0).getAlpha(), 0);
    ASSERT_EQ (drawn.getPixelAt (59, 59).getAlpha(), 0);
    ASSERT_GT (drawn.getPixelAt (30, 30).getAlpha(), 200);

    // Points in the parent's coordinates, near each corner of the button's 20..80 area and at its
    // centre.
    const juce::Point<int> inside[] = { { 21, 21 }, { 79, 79 }, { 21, 79 }, { 50, 50 } };
    for (const auto point : inside)
    {
        SCOPED_TRACE (point.toString());
        // This is how a window finds the component under the pointer.
        auto* target = parent.getComponentAt (point);
        ASSERT_EQ (target, &button) << "the image inside must not take the click";

        const int before = clicks;
        const auto local = button.getLocalPoint (&parent, point).toFloat();
        // mouseDown is called directly; the count must rise during the press itself.
        target->mouseDown (mouseEventAt (button, local, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (clicks, before + 1) << "fires on the press";

        // Released outside the button: nothing more happens.
        target->mouseUp (mouseEventAt (button, { -30.0f, -30.0f }, juce::ModifierKeys()));
        EXPECT_EQ (clicks, before + 1);
    }

    button.mouseDown (mouseEventAt (button, { 30.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
    // Four left presses plus this right press give five.
    EXPECT_EQ (clicks, (int) std::size (inside) + 1) << "any mouse button";

    EXPECT_EQ (parent.getComponentAt (juce::Point<int> { 10, 10 }), &parent) << "outside the button";
}

TEST (ImageButton, ClickMayDeleteTheButton)
{
    // The home button's click rebuilds everything around it, itself included.
    OptionalComp holder;
    holder.setBounds (0, 0, 60, 60);
    bool fired = false;
    // The callback deletes the button while its own mouseDown is still running; setting fired
    // afterwards touches only a local, so the test passes only if the button touches nothing of
    // its own after the callback returns.
    holder.set (new ImageButton ("force-button.png", [&] { holder.clear(); fired = true; }));
    auto* button = holder.getChild();
    button->mouseDown (mouseEventAt (*button, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (fired);
    EXPECT_EQ (holder.getChild(), nullptr);
}

TEST (ImageComp, NeverTakesClicks)
{
    juce::Component parent;
    parent.setBounds (0, 0, 100, 100);
    parent.setVisible (true);
    ImageComp image ("back-button.png");
    parent.addAndMakeVisible (image);
    image.setBounds (0, 0, 100, 100);
    // The image fills the whole parent, yet the lookup gives the parent, so ImageComp refuses
    // every hit.
    EXPECT_EQ (parent.getComponentAt (juce::Point<int> { 50, 50 }), &parent);
}
} // namespace
