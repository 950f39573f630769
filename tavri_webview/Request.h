#pragma once

#include "tavri_common/serializing/Serializing.h"

namespace TR::GUI::WebView
{
/** One command invocation: what the page sent and what the handler answers.
    Lives on the worker's stack for exactly one handler call, so a handler must
    not keep a reference to it; later news goes to the page through View::call. */
struct Request
{
    json payload;
    json response;
};
} // namespace TR::GUI::WebView
