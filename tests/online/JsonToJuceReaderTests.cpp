#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"

namespace
{
/** A compact text of a tree: type, then properties in order as name=value:kind, then children in braces. */
juce::String describe (const juce::ValueTree& tree)
{
    juce::String text = tree.getType().toString() + "(";
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& v = tree[name];
        const auto kind = v.isVoid()                 ? "void"
                          : v.isString()             ? "s"
                          : v.isBool()               ? "b"
                          : v.isInt() || v.isInt64() ? "i"
                                                     : "d";
        text << (i > 0 ? " " : "") << name.toString() << "=" << v.toString() << ":" << kind;
    }
    text << ")";
    for (const auto& child : tree)
        text << "{" << describe (child) << "}";
    return text;
}
} // namespace

// Every mapping rule, as a reply of the stand-in reaches a client over HTTP and is cached: keys
// walked from last to first, arrays in order, scalar array elements as text named by index,
// nested arrays as "object" children, a top-level array filling the reply itself.
TEST (JsonToJuceReader, RepliesOverHttpFollowTheMappingRules)
{
    struct Case
    {
        const char* json;
        const char* tree;
    };
    const Case cases[] = {
        { R"({"name":"n","id":7,"presets":["a","b"],"producer":{"id":3},"items":[{"a":1},{"b":2}]})",
          "response(id=7:i name=n:s){items(){object(a=1:i)}{object(b=2:i)}}{producer(id=3:i)}{presets(0=a:s 1=b:s)}" },
        { R"({"rows":[[1,2],[3]]})", "response(){rows(){object(0=1:s 1=2:s)}{object(0=3:s)}}" },
        { R"({"empty":[],"flag":true,"ratio":0.5,"none":null})", "response(none=:void ratio=0.5:d flag=1:b){empty()}" },
        { R"([1,"x",{"k":"v"},null,false])", "response(0=1:s 1=x:s 3=:s 4=0:s){object(k=v:s)}" },
        { R"({"deep":{"list":[{"inner":[true]}]}})", "response(){deep(){list(){object(){inner(0=1:s)}}}}" },
        { "", "response()" },
        { "not json", "response()" },
        { "42", "response()" },
    };

    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        server.setReply ("reply/", c.json);
        const auto reply = client.fetch (API_Adaptor::makeAddress ("reply/"), true);
        EXPECT_EQ (reply.text, juce::String (c.json));
        EXPECT_EQ (describe (reply.tree), juce::String (c.tree));
    }
}

// The reader itself: invalid JSON leaves the target untouched and reports false; an empty text is valid.
TEST (JsonToJuceReader, InvalidTextLeavesTheTargetAlone)
{
    juce::ValueTree target ("response");
    target.setProperty ("kept", 1, nullptr);

    EXPECT_FALSE (JsonToJuceReader().parse (R"({"a":)", target));
    EXPECT_FALSE (JsonToJuceReader().parse ("text", target));
    EXPECT_TRUE (JsonToJuceReader().parse ("  ", target));
    EXPECT_FALSE (JsonToJuceReader().parse ("7", target));
    EXPECT_EQ (describe (target), "response(kept=1:i)");
}
