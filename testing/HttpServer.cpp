/*
 * Runs a loopback HTTP server for tests. One accept thread starts a worker thread per connection,
 * and each worker reads the request head, looks up the response set for the path, and writes it
 * with optional delays, pieces or a stall. The response map, request counts, open sockets and
 * worker list share one mutex, and the condition variable stopped wakes every wait once the
 * destructor clears running. Every answer closes its connection.
 */
#include "testing/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace TR::Testing
{
namespace
{
    // send can write only part of the buffer, so the loop advances by what was sent. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of SIGPIPE.
    bool sendAll (int socket, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::send (socket, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    // Any status not listed gets the generic phrase "Status".
    const char* reason (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default: return "Status";
        }
    }
} // namespace

HttpServer::HttpServer()
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into address.
    address.sin_port = 0;

    socklen_t length = sizeof (address);
    if (::bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listener, 64) != 0
        || ::getsockname (listener, (sockaddr*) &address, &length) != 0)
        throw std::runtime_error ("test HTTP server could not listen on 127.0.0.1");

    listeningPort = ntohs (address.sin_port);
    // The thread starts only after listeningPort is set, so url() works as soon as the constructor
    // returns.
    acceptor = std::thread ([this] { acceptLoop(); });
}

HttpServer::~HttpServer()
{
    // Order matters. Clearing running and notifying ends the accept loop and every delay or stall
    // wait. Joining the acceptor first means workers stops growing. Shutting down the open sockets
    // then unblocks pending sends, and only after that can the workers be joined.
    running = false;
    stopped.notify_all();
    acceptor.join();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto s : openSockets)
            ::shutdown (s, SHUT_RDWR);
    }

    for (auto& worker : workers)
        worker.join();

    ::close (listener);
}

// A later serve for the same path replaces the earlier response. The path must equal the request
// target exactly, query string included.
void HttpServer::serve (const std::string& path, Response response)
{
    const std::lock_guard<std::mutex> lock (mutex);
    responses[path] = std::move (response);
}

void HttpServer::serve (const std::string& path, const juce::MemoryBlock& body)
{
    Response response;
    response.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    serve (path, std::move (response));
}

juce::String HttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + juce::String (listeningPort) + juce::String (path);
}

int HttpServer::requestsFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = requests.find (path);
    return found == requests.end() ? 0 : found->second;
}

void HttpServer::acceptLoop()
{
    while (running)
    {
        pollfd p { listener, POLLIN, 0 };
        // The 20 ms poll timeout lets the loop notice running turning false.
        if (::poll (&p, 1, 20) <= 0)
            continue;

        const int s = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;

        // The socket is recorded before its worker starts, so the destructor can shut it down.
        const std::lock_guard<std::mutex> lock (mutex);
        openSockets.push_back (s);
        workers.emplace_back ([this, s] { handle (s); });
    }
}

// Counts every request, including those answered with the 404 page. It returns a copy, so the
// worker uses it outside the lock.
HttpServer::Response HttpServer::find (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (mutex);
    ++requests[path];
    const auto found = responses.find (path);
    if (found != responses.end())
        return found->second;

    Response missing;
    missing.status = 404;
    missing.contentType = "text/html";
    missing.body = "<html><body>Not found</body></html>";
    return missing;
}

void HttpServer::handle (int s)
{
    // Tracks requests in progress and raises peak to the highest count seen. The compare-exchange
    // retries only while peak is still below now.
    const auto now = ++inFlight;
    for (auto seen = peak.load(); now > seen && ! peak.compare_exchange_weak (seen, now);)
    {
    }

    std::string request;
    char buffer[4096];
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // Reads until the blank line that ends the head, for at most 5 s, or until the peer closes or
    // the server stops. Any request body is not read.
    while (request.find ("\r\n\r\n") == std::string::npos && running && juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd p { s, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto n = ::recv (s, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        request.append (buffer, (size_t) n);
    }

    // The target is the text between the first two spaces, e.g. "GET /a?b HTTP/1.1" gives "/a?b".
    // A head with fewer than two spaces gets no answer, only the close.
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
    if (firstSpace != std::string::npos && secondSpace != std::string::npos)
    {
        const auto response = find (request.substr (firstSpace + 1, secondSpace - firstSpace - 1));

        // The delay ends early if the server stops.
        if (response.delayMs > 0)
        {
            std::unique_lock<std::mutex> lock (mutex);
            stopped.wait_for (lock, std::chrono::milliseconds (response.delayMs), [this] { return ! running; });
        }

        const auto head = "HTTP/1.1 " + std::to_string (response.status) + " " + reason (response.status)
                          + "\r\nContent-Type: " + response.contentType
                          + (response.sendLength ? "\r\nContent-Length: " + std::to_string (response.body.size()) : std::string())
                          + (response.location.empty() ? std::string() : "\r\nLocation: " + response.location)
                          + "\r\nConnection: close\r\n\r\n";

        // stallAfter >= 0 caps the body: stallAfter 10 on a 100-byte body sends 10 bytes. The
        // connection is then held open until the server stops.
        const auto bodyBytes = response.stallAfter >= 0 ? std::min (response.body.size(), (size_t) response.stallAfter)
                                                        : response.body.size();

        const auto sendBody = [&] {
            // A pieceBytes of 0 or less sends the body in one piece. The max with 1 keeps the step
            // above zero for an empty body.
            const auto piece = response.pieceBytes > 0 ? (size_t) response.pieceBytes : std::max<size_t> (bodyBytes, 1);
            for (size_t sent = 0; sent < bodyBytes; sent += piece)
            {
                // The delay falls between pieces, never before the first. A stop during it
                // abandons the rest of the body.
                if (sent > 0 && response.pieceDelayMs > 0)
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    if (stopped.wait_for (lock, std::chrono::milliseconds (response.pieceDelayMs), [this] { return ! running; }))
                        return false;
                }
                if (! sendAll (s, response.body.data() + sent, std::min (piece, bodyBytes - sent)))
                    return false;
            }
            return true;
        };

        // The stall wait runs only if the head and the capped body were both sent.
        if (sendAll (s, head.data(), head.size()) && sendBody() && response.stallAfter >= 0)
        {
            std::unique_lock<std::mutex> lock (mutex);
            stopped.wait (lock, [this] { return ! running; });
        }
    }

    {
        // The socket leaves openSockets under the lock before it is closed, so the destructor
        // never shuts down a number that was already closed and possibly reused.
        const std::lock_guard<std::mutex> lock (mutex);
        std::erase (openSockets, s);
        ::close (s);
    }
    --inFlight;
}
} // namespace TR::Testing
