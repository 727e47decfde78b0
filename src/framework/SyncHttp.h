#pragma once
#include "framework/HttpTypes.h"

// The real network behind CAppBase::HttpExchange and CAppBase::GetNetworkState.

// Runs one request over QNetworkAccessManager and waits for its end in a local event loop
// that holds user input back. The system's proxy settings apply; nothing is cached.
HttpReply SendHttpRequestAndWait(const HttpRequest &request);

// The connection state from QNetworkInformation; Unknown where the platform has no backend.
NetworkState SystemNetworkState();

// Waits for a time in a local event loop that holds user input back.
void WaitWithoutUserInput(int milliseconds);
