// A tiny VST3 module for the plug-in scanner's tests, written against the VST3 interface headers that
// come with the framework. Built in three forms (compile definitions):
//   FERVANE_TEST_PLUGIN_TYPES  number of effect classes its factory lists (1 or 2)
//   FERVANE_TEST_PLUGIN_CRASH  1: loading the factory crashes the process
// and, when the environment variable FERVANE_TEST_SLOW_PLUGIN names it, it takes 25 s to load (a slow
// plug-in).

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifndef FERVANE_TEST_PLUGIN_TYPES
// Builds that don't set the count get a factory with one class. classId holds two ids, so the
// value has to stay at 1 or 2.
#define FERVANE_TEST_PLUGIN_TYPES 1
#endif
#ifndef FERVANE_TEST_PLUGIN_NAME
// The name does double duty: it is the listed name of the first class, and the exact,
// case-sensitive text that the slow-load variable must hold.
#define FERVANE_TEST_PLUGIN_NAME "Scan Test"
#endif

using namespace Steinberg;

namespace
{
// Compares all 16 bytes. The parameters decay to pointers, but sizeof is taken of the TUID array
// type, so the size is that of the id and not of a pointer.
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// FUnknown, IPluginBase, IComponent and IPluginFactory ids, as the interface headers declare them.
const TUID unknownIid = INLINE_UID (0x00000000, 0x00000000, 0xC0000000, 0x00000046);
const TUID pluginBaseIid = INLINE_UID (0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
const TUID componentIid = INLINE_UID (0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
const TUID factoryIid = INLINE_UID (0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

// Supplies the reference counting for the effect and the factory. The count starts at 1, so
// whoever calls new already owns a reference and must give it up with release, which deletes the
// object at zero.
template <typename Interface>
struct RefCounted : public Interface
{
    uint32 PLUGIN_API addRef() override { return (uint32) ++refs; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because refs no longer exists once the object has
        // deleted itself.
        const auto left = --refs;
        if (left == 0)
            delete this;
        return (uint32) left;
    }
    // Virtual because release deletes through this base, and the derived object must be destroyed
    // whole.
    virtual ~RefCounted() = default;
    std::atomic<int> refs { 1 };
};

struct Effect : public RefCounted<Vst::IComponent>
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // IComponent derives from IPluginBase, which derives from FUnknown, so one pointer serves
        // all three ids. A successful query adds a reference that the caller must release.
        if (sameIid (iid, unknownIid) || sameIid (iid, pluginBaseIid) || sameIid (iid, componentIid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API getControllerClassId (TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode (Vst::IoMode) override { return kResultOk; }
    // Reports one audio bus in each direction and no event buses; getBusInfo accepts the same
    // single index 0.
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection) override
    {
        return type == Vst::kAudio ? 1 : 0;
    }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        if (type != Vst::kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = dir;
        bus.channelCount = 2;
        bus.busType = Vst::kMain;
        bus.flags = Vst::BusInfo::kDefaultActive;
        std::memset (bus.name, 0, sizeof (bus.name));
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) override { return kResultOk; }
};

void classId (int32 index, TUID cid)
{
    // The ids differ only in their last word. The index isn't checked here, so callers must keep
    // it below the class count.
    const TUID ids[2] = { INLINE_UID (0x46764E65, 0x54657374, 0x5363616E, 0x00000001),
                          INLINE_UID (0x46764E65, 0x54657374, 0x5363616E, 0x00000002) };
    std::memcpy (cid, ids[index], sizeof (TUID));
}

struct Factory : public RefCounted<IPluginFactory>
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, unknownIid) || sameIid (iid, factoryIid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo();
        // The struct was just cleared and the copy stops one short of the field size, so the text
        // stays null-terminated even if it is cut.
        std::strncpy (info->vendor, "Fervane Tests", PFactoryInfo::kNameSize - 1);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return FERVANE_TEST_PLUGIN_TYPES; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index < 0 || index >= FERVANE_TEST_PLUGIN_TYPES)
            return kInvalidArgument;
        *info = PClassInfo();
        classId (index, info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        std::strncpy (info->category, kVstAudioEffectClass, PClassInfo::kCategorySize - 1);
        // With the default name, index 0 gives "Scan Test" and index 1 gives "Scan Test Two".
        const auto name = std::string (FERVANE_TEST_PLUGIN_NAME) + (index == 0 ? "" : " Two");
        std::strncpy (info->name, name.c_str(), PClassInfo::kNameSize - 1);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        for (int32 i = 0; i < FERVANE_TEST_PLUGIN_TYPES; ++i)
        {
            TUID id;
            classId (i, id);
            // cid is typed as a string but holds 16 raw bytes, which may include zeros, so it
            // needs memcmp and not a string comparison.
            if (std::memcmp (cid, id, sizeof (TUID)) == 0)
            {
                auto* effect = new Effect();
                const auto result = effect->queryInterface (reinterpret_cast<const char*> (iid), obj);
                // Drops the creator's reference. After a successful query the count goes 1, 2, 1
                // and the caller owns the effect; after a refused one it goes 1, 0 and the effect
                // is deleted, with obj left null.
                effect->release();
                return result;
            }
        }
        return kNoInterface;
    }
};
} // namespace

extern "C"
{
    __attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
    {
        return true;
    }

    __attribute__ ((visibility ("default"))) bool ModuleExit()
    {
        return true;
    }

    // The delay comes before the crash, so a crashing build that is also named as slow waits
    // first.
    __attribute__ ((visibility ("default"))) IPluginFactory* GetPluginFactory()
    {
        // Longer than the time-out (20 s) after which a scanner and its worker count each other lost.
        if (const char* slow = std::getenv ("FERVANE_TEST_SLOW_PLUGIN");
            slow != nullptr && std::strcmp (slow, FERVANE_TEST_PLUGIN_NAME) == 0)
            std::this_thread::sleep_for (std::chrono::seconds (25));

#if FERVANE_TEST_PLUGIN_CRASH
        std::raise (SIGSEGV);
#endif

        // Each call makes a new factory whose single reference passes to the caller.
        return new Factory();
    }
}
