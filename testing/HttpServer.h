#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TR::Testing
{
/** A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests
    that fetch over the network without leaving the machine. Serves byte
    bodies by path (404 for unknown paths), one thread per connection, and can
    delay an answer, send a body slowly, or stall part-way through it until it is stopped. */
class HttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string contentType = "audio/wav";
        std::string body;
        int delayMs = 0;    ///< wait this long before answering
        int stallAfter = -1; ///< when >= 0: send this many body bytes, then go silent
        int pieceBytes = 0;  ///< when > 0: the body goes out in pieces of this size, pieceDelayMs apart
        int pieceDelayMs = 0;
        bool sendLength = true; ///< false: no Content-Length, the body ends when the connection closes
        std::string location;   ///< sent as a Location header when not empty (with a 3xx status)
    };

    HttpServer();
    ~HttpServer();

    void serve (const std::string& path, Response response);
    void serve (const std::string& path, const juce::MemoryBlock& body);

    juce::String url (const std::string& path) const;
    int port() const { return listeningPort; }

    int requestsFor (const std::string& path) const;
    int mostAtOnce() const { return peak.load(); }

private:
    void acceptLoop();
    void handle (int socket);
    Response find (const std::string& path);

    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> running { true };
    std::atomic<int> inFlight { 0 }, peak { 0 };

    mutable std::mutex mutex;
    std::condition_variable stopped;
    std::map<std::string, Response> responses;
    std::map<std::string, int> requests;
    std::vector<int> openSockets;
    std::vector<std::thread> workers;
    std::thread acceptor;
};
} // namespace TR::Testing
