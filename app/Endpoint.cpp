/*
 * Picks the web app's address from flag files checked in a fixed order: a local development server
 * first, then the staging address, and otherwise the production address that the build defines.
 */
#include "Endpoint.h"

#include "tavri_common/files/Files.h"

// Set by the build (TAVRI_PRODUCTION_URL, TAVRI_STAGING_URL).
#ifndef TAVRI_PRODUCTION_URL
 #error "TAVRI_PRODUCTION_URL must be defined by the build"
#endif
#ifndef TAVRI_STAGING_URL
 #error "TAVRI_STAGING_URL must be defined by the build"
#endif

namespace TR::GUI::MusiciansApp
{
juce::String chooseEndpoint()
{
    if (TR::Files::checkFlag ("localhost.txt"))
        return "http://localhost:5173/";

    if (TR::Files::checkFlag ("staging.txt"))
        return TAVRI_STAGING_URL;

    return TAVRI_PRODUCTION_URL;
}
} // namespace TR::GUI::MusiciansApp
