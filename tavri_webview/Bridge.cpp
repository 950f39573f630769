// The command bridge: View::query (page to native) and View::call (native to page).
#include "tavri_common/files/Files.h"
#include "tavri_common/threads/Threads.h"
#include "tavri_webview/Conversions.h"
#include "tavri_webview/Origin.h"
#include "tavri_webview/View.h"

#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <utility>

namespace TR::GUI::WebView
{
void View::query (const juce::Array<juce::var>& args, const std::function<void (juce::var)>& completion)
{
    // With no arguments, firstArg is a void var, so command reads as an empty string. The
    // empty-args case still passes through the origin check first, so a refused query is logged
    // with its command.
    const auto firstArg = args.isEmpty() ? juce::var() : args.getFirst();
    const auto command = firstArg.getProperty ("command", {}).toString();
    // std::exchange takes the page address recorded for this message and clears it, so a later
    // message never reuses this one's address.
    const auto pageURL = std::exchange (messagePageURL, {});

    // JUCE offers "query" to every page the view shows, so a page from
    // anywhere else the user wandered to must not reach our commands. The
    // address is the one of the document that sent this very message.
    if (! sameOrigin (pageURL, homeURL))
    {
        std::cout << "Refused query \"" << command << "\": the page shown is not from "
                  << homeURL << std::endl;
        // Every refusal still completes, with an empty string, so the page's awaiting side settles
        // instead of staying pending.
        completion (juce::var (juce::String()));
        return;
    }

    if (args.isEmpty())
    {
        completion (juce::var (juce::String()));
        return;
    }

    const auto payload = firstArg.getProperty ("payload", {});

    std::cout << command << std::endl;

    const auto found = commandHandlers.find (command);

    if (found == commandHandlers.end())
    {
        // Answered rather than left pending: a page awaiting a command this
        // build doesn't know would otherwise wait forever.
        std::cout << "Unknown command \"" << command << "\"" << std::endl;
        completion (juce::var (juce::String()));
        return;
    }

    // The handler runs on queryPool, off the message thread. The lambda copies the handler,
    // command, payload and completion, so nothing refers to this call's arguments after it
    // returns. It captures this, so the pool's jobs must be stopped before the View is destroyed.
    queryPool.addJob ([this, handler = found->second, command, payload, completion]
                      { runJob (handler, command, payload, completion); });
}

// Converts the payload to json, lets the handler fill request.response, and replies with the
// response converted back. Any exception becomes an empty-string reply, so every query that
// reaches a handler gets an answer.
void View::runJob (const Handler& handler, const juce::String& command, const juce::var& payload,
                   const std::function<void (juce::var)>& completion)
{
    try
    {
        const auto parsed = Conversions::toJson (payload);

        // Setting the logquery.txt flag prints each request, pretty-printed with an indent of 4.
        if (TR::Files::checkFlag ("logquery.txt"))
            std::cout << parsed.dump (4) << std::endl;

        Request request { parsed, nullptr };
        handler (request);
        // As Conversions::toVar reads only objects and arrays, a response of any other kind
        // reaches the page as a void var.
        reply (completion, Conversions::toVar (request.response));
    }
    catch (const std::exception& e)
    {
        std::cout << "Command \"" << command << "\" failed: " << e.what() << std::endl;
        reply (completion, juce::var (juce::String()));
    }
    catch (abi::__forced_unwind&)
    {
        // The thread is being cancelled: swallowing that would abort the process.
        throw;
    }
    catch (...)
    {
        std::cout << "Command \"" << command << "\" failed: unknown exception" << std::endl;
        reply (completion, juce::var (juce::String()));
    }
}

// Completions must run on the message thread, so the reply is posted there. The weak_ptr to alive
// lets the posted call notice that the View was destroyed in the meantime and return before
// touching this.
void View::reply (const std::function<void (juce::var)>& completion, const juce::var& value)
{
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), completion, value]
                                     {
                                         if (weak.expired())
                                             return;

                                         // A reply goes to whatever page is shown by now.
                                         if (! showsEndpointPage())
                                         {
                                             std::cout << "Dropped a reply: the page shown is not from " << homeURL << std::endl;
                                             return;
                                         }

                                         completion (value);
                                     });
}

// Runs on the message thread (at once if already there), checks the shown page, then evaluates a
// script that calls window.document[name]. The script's string answer is mapped onto PageCall for
// done, so done hears exactly one outcome for each path that reaches the page.
void View::call (const juce::String& name, const json& value, std::function<void (PageCall)> done)
{
    TR::Threads::callOnMessageThread ([this, weak = std::weak_ptr<bool> (alive), name, value, done]
    {
        if (weak.expired())
            return;

        if (! showsEndpointPage())
        {
            std::cout << "Did not call " << name << ": the page shown is not from " << homeURL << std::endl;
            done (PageCall::notShown);
            return;
        }

        // The script checks the origin again where it runs: the page may have
        // changed since this thread last heard.
        evaluateJavascript (Conversions::makeCallScript (name, value, originOf (homeURL)),
                            [name, done] (juce::WebBrowserComponent::EvaluationResult result)
                            {
                                const auto* outcome = result.getResult();

                                // A null result means the evaluation itself failed, not the page's
                                // function.
                                if (outcome == nullptr)
                                {
                                    std::cout << "Calling " << name << " in the page failed: "
                                              << (result.getError() != nullptr ? result.getError()->message : juce::String())
                                              << std::endl;
                                    done (PageCall::failed);
                                }
                                else if (outcome->toString() == "called")
                                {
                                    done (PageCall::called);
                                }
                                else if (outcome->toString() == "threw")
                                {
                                    // A function that threw was still called, so done hears
                                    // called; only the log tells the two cases apart.
                                    std::cout << "The page's " << name << " threw an exception" << std::endl;
                                    done (PageCall::called);
                                }
                                else if (outcome->toString() == "missing")
                                {
                                    done (PageCall::notDefined);
                                }
                                else
                                {
                                    // Reached on "elsewhere" and on any answer the script is not
                                    // written to give.
                                    std::cout << "Did not call " << name << ": the page shown is no longer from its origin" << std::endl;
                                    done (PageCall::notShown);
                                }
                            });
    });
}
} // namespace TR::GUI::WebView
