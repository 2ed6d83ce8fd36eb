// A request to the browser sign-in listener (the bytes of its head, as the socket gave them). Only an ASCII
// "GET" naming the listener's own address as its Host is answered: the page's token poll with the run's
// nonce, or the redirect with the run's state and a code; anything else is ignored.

#include "FuzzSupport.h"

#include "online/PartnerLoginManager.h"

#include <algorithm>

namespace
{
constexpr int port = 8080;
const juce::String state ("5f0c2d9e8a7b6c4d3e2f1a0b9c8d7e6f");
const juce::String nonce ("a1b2c3d4e5f60718293a4b5c6d7e8f90");
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto head = fuzz::blockOf (data, size);
    const auto request = PartnerLoginManager::readRequestHead (head, port, state, nonce);
    using Kind = PartnerLoginManager::Request::Kind;

    if (request.kind == Kind::ignored)
    {
        fuzz::require (request.code.isEmpty(), "an ignored request carries no code");
        return 0;
    }

    // What is answered is a head of ASCII text (what follows its empty line is not read) that starts with its
    // request line and names the listener as its Host.
    const char blank[] = "\r\n\r\n";
    const auto* end = std::search (data, data + size, blank, blank + 4);
    fuzz::require (end != data + size, "only a complete head is answered");
    for (const auto* p = data; p != end; ++p)
        fuzz::require (*p != 0 && *p < 0x80, "only ASCII is answered");
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) (end - data));
    fuzz::require (text.startsWith ("GET "), "only a GET is answered");
    fuzz::require (text.containsIgnoreCase ("127.0.0.1:" + juce::String (port)), "only our own Host is answered");
    if (request.kind == Kind::redirect)
        fuzz::require (request.code.isNotEmpty(), "a redirect brings a code");
    else
        fuzz::require (request.code.isEmpty(), "a token poll brings no code");

    // The same head always reads the same way, and a head for another port is ignored.
    const auto again = PartnerLoginManager::readRequestHead (head, port, state, nonce);
    fuzz::require (again.kind == request.kind && again.code == request.code, "the same head reads the same way");
    fuzz::require (PartnerLoginManager::readRequestHead (head, port + 1, state, nonce).kind == Kind::ignored,
                   "a head for another port is ignored");
    return 0;
}
