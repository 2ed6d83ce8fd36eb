#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "support/BusyMachine.h"
#include "StandInCatalogue.h"
#include "online/API_Adaptor.h"

// The stand-in serves several connections at once: two requests held at the same time are both in.
TEST (ServiceStandIn, ServesSeveralConnectionsAtOnce)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor first, second;

    server.hold();
    first.addRequest (API_Adaptor::makeAddress ("marketing/get_news/").withParameter ("OS", "Windows"),
                      API_Adaptor::postRequest);
    second.addRequest (API_Adaptor::makeAddress ("updates/get_all_current_versions/"), API_Adaptor::postRequest);
    EXPECT_TRUE (server.waitForRequests (2));
    server.release();
}

// Files are served to GET requests whatever their query, which is recorded as fields; scripted
// handlers take precedence over the catalogue; unknown paths answer 404.
TEST (ServiceStandIn, ServesFilesHandlersAndTheCatalogue)
{
    ServiceStandIn server;
    server.addFile ("media/a.bin", juce::MemoryBlock ("abc", 3));
    server.setReply ("customer/login/", R"({"scripted":1})");

    const auto get = [&] (const juce::String& path, int& status)
    {
        juce::WebInputStream stream (juce::URL (server.getBaseAddress() + path), false);
        if (! stream.connect (nullptr))
            return juce::String();
        status = stream.getStatusCode();
        return stream.readEntireStreamAsString();
    };

    int status = 0;
    EXPECT_EQ (get ("media/a.bin?x=1&y=two%20words", status), "abc");
    EXPECT_EQ (status, 200);
    const auto recorded = server.getRequests()[0];
    EXPECT_EQ (recorded.method, "GET");
    EXPECT_EQ (recorded.path, "/media/a.bin");
    EXPECT_EQ (recorded.fieldNames.joinIntoString ("|"), "x|y");
    EXPECT_EQ (recorded.field ("y"), "two words");

    get ("no/such/path/", status);
    EXPECT_EQ (status, 404);

    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;
    EXPECT_EQ (client.fetch (API_Adaptor::makeAddress ("customer/login/"), true).tree["scripted"].toString(), "1");
}

// The catalogue takes identities as the client sends them (e-mail, user name or id) and refuses the
// developer-only pack updates to every account that is not a developer.
TEST (ServiceStandIn, CatalogueChecksIdentitiesAndDeveloperAccess)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    const auto ask = [&] (const juce::String& path, const juce::StringPairArray& fields)
    {
        auto url = API_Adaptor::makeAddress (path);
        for (const auto& key : fields.getAllKeys())
            url = url.withParameter (key, fields[key]);
        return client.fetch (url, true).tree;
    };
    const auto login = [&] (const char* email, const char* password)
    {
        juce::StringPairArray fields;
        fields.set ("email", email);
        fields.set ("password", password);
        return ask ("customer/login/", fields);
    };

    EXPECT_EQ ((int) login ("ann@example.com", "secret")["id"], 7);
    EXPECT_EQ ((int) login ("ann", "secret")["id"], 7);
    EXPECT_TRUE (login ("ann", "wrong").hasProperty ("error_message"));
    juce::StringPairArray byId;
    byId.set ("user_id", "7");
    EXPECT_EQ (ask ("registration/get_user_info/", byId)["name"].toString(), "Ann");
    EXPECT_FALSE (ask ("registration/get_user_info/", byId).hasProperty ("email")) << "by id only the public part";

    juce::TemporaryFile image (".png");
    ASSERT_TRUE (image.getFile().replaceWithText ("png"));

    struct Case
    {
        const char* email;
        bool accepted;
    };
    for (const auto c :
         { Case { "ann@example.com", false }, Case { "", false }, Case { "dev@quillmeresoftware.com", true } })
    {
        SCOPED_TRACE (c.email);
        const auto url = API_Adaptor::makeAddress ("presets/pack/update/")
                             .withParameter ("id", "11")
                             .withParameter ("user_email", c.email)
                             .withFileToUpload ("pack_image", image.getFile(), "image");
        const auto reply = client.fetch (url, true);
        EXPECT_EQ (reply.tree["status"].toString() == "ok", c.accepted);
        EXPECT_EQ (reply.text.isEmpty(), ! c.accepted) << "refused with an HTTP error";
    }
}

// Stopping the stand-in waits for each of its threads, however late a busy machine lets them run: a thread
// killed by force ends the program. Each round stops the stand-in with one request answered and one still held,
// its threads held most of the time meanwhile.
TEST (ServiceStandIn, StopsEveryConnectionWithoutKillingIt)
{
    for (int round = 0; round < 3; ++round)
    {
        API_Adaptor answered, waiting;
        auto server = std::make_unique<ServiceStandIn>();
        API_Adaptor::setBaseAddress (server->getBaseAddress());

        EXPECT_FALSE (answered.fetch (API_Adaptor::makeAddress ("marketing/get_news/"), true).text.isEmpty());
        server->hold();
        waiting.addRequest (API_Adaptor::makeAddress ("updates/get_all_current_versions/"), API_Adaptor::postRequest);
        ASSERT_TRUE (server->waitForRequests (2));

        BusyMachine busy;
        server.reset();
        EXPECT_TRUE (waiting.stopThread (30000));
        EXPECT_GT (busy.getHoldsSent(), 0);
    }
}
