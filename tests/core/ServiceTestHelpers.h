#pragma once

#include "PresetTestHelpers.h"

#include "ServiceStandIn.h"
#include "StandInCatalogue.h"

#include <atomic>

namespace servicetest
{
using namespace presettest;

/** Counts the changes of the watched trees (and their children) made off the message thread. */
class OffThreadChanges : private juce::ValueTree::Listener
{
public:
    explicit OffThreadChanges (std::initializer_list<juce::ValueTree> trees) : watched (trees)
    {
        for (auto& t : watched)
            t.addListener (this);
    }

    ~OffThreadChanges() override
    {
        for (auto& t : watched)
            t.removeListener (this);
    }

    int count() const { return offThread.load(); }

private:
    void note() { offThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note(); }

    std::vector<juce::ValueTree> watched;
    std::atomic<int> offThread { 0 };
};

/** A preset test against the service stand-in, whose catalogue also holds the test product: the pack
    "Keys" (31) with "Warm Pad" (301, price 2) and "Soft Glow" (302, free). */
class ServiceTest : public PresetTest
{
protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        shared = MySharedData::getInstance();
        serveTheTestProduct (server);
    }

public:
    /** Points the service client at standIn and adds the test product's pack to its catalogue. */
    static void serveTheTestProduct (ServiceStandIn& standIn, double warmPadPrice = 2.0)
    {
        API_Adaptor::setBaseAddress (standIn.getBaseAddress());
        auto& catalogue = standIn.getCatalogue();
        catalogue.setBaseAddress (standIn.getBaseAddress());
        catalogue.addPack ({ 31, "Keys", product, "Quillmere", 0.0, false });
        catalogue.addPreset ({ 301, "Warm Pad", product, "Keys", "warm", warmPadPrice, {} });
        catalogue.addPreset ({ 302, "Soft Glow", product, "Keys", "soft", 0.0, {} });
    }

    /** Signs an account of the stand-in in (e-mail and id, as a sign-in leaves them). Message thread. */
    static void signIn (const juce::String& email, int id)
    {
        auto account = MySharedData::getInstance()->getUserData();
        account.setProperty ("email", email, nullptr);
        account.setProperty ("id", id, nullptr);
    }

protected:
    /** Requests that reached an endpoint so far. */
    int requestsTo (const juce::String& endpoint) const { return server.getRequests (endpoint).size(); }

    ServiceStandIn server;
    /** Keeps the account between the processors of a test. */
    std::shared_ptr<MySharedData> shared;
};
} // namespace servicetest
