#pragma once
#include <QByteArray>
#include <QUrl>

// One HTTP exchange as the program asks for it. The application object runs it to its
// end (CAppBase::HttpExchange); tests answer it there without a socket.
struct HttpRequest
{
    QByteArray method = "GET"; // GET or HEAD
    QUrl url;
    QByteArray userAgent;
    qint64 maxBytes = -1; // read no more of the body than this; -1 reads it all
    int timeoutMs = 0;    // the longest the whole exchange may take; 0: no limit
};

// How an exchange ended. A server that answered with an error status still answered:
// the caller decides what a status means.
struct HttpReply
{
    enum Outcome {
        Answered,    // the server answered; status and body hold its answer
        Unreachable, // name resolution, connection or transfer failed
        TimedOut,    // the exchange took longer than the request allows
        BadRedirect, // a redirect loop, too many redirects or a redirect to a less safe address
    };

    Outcome outcome = Unreachable;
    int status = 0;  // the HTTP status of the answer
    QByteArray body; // at most the request's maxBytes

    bool IsAnswered() const { return outcome == Answered; }
};

// What the system says about the computer's connection to the network.
enum class NetworkState {
    Unknown, // the platform cannot tell
    Online,
    Offline,
};
