#include "online/API_Adaptor.h"

#include "online/JsonToJuceReader.h"

#include "core/PresetFiles.h"
#include "core/SharedConstants.h"

namespace
{
const char* const productServiceAddress = "https://api.quillmere.com/";

struct ServiceSettings
{
    juce::SpinLock lock;
    juce::String baseAddress;
    bool baseAddressSet = false;
    juce::ValueTree userData { "userData" };
};

ServiceSettings& settings()
{
    static ServiceSettings s;
    return s;
}

juce::String withTrailingSlash (juce::String address)
{
    return address.isEmpty() || address.endsWithChar ('/') ? address : address + "/";
}
} // namespace

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
}

API_Adaptor::~API_Adaptor()
{
    stopTimer();
    stopThread (2000);
    masterReference.clear();
}

//==============================================================================
juce::String API_Adaptor::getBaseAddress()
{
    auto& s = settings();
    {
        const juce::SpinLock::ScopedLockType sl (s.lock);
        if (s.baseAddressSet)
            return s.baseAddress;
    }
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("FERVANE_SERVICE_URL", {});
    return withTrailingSlash (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (productServiceAddress));
}

void API_Adaptor::setBaseAddress (const juce::String& newBaseAddress)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    s.baseAddress = withTrailingSlash (newBaseAddress);
    s.baseAddressSet = true;
}

juce::URL API_Adaptor::makeAddress (const juce::String& path)
{
    return juce::URL (getBaseAddress() + path);
}

void API_Adaptor::setUserData (juce::ValueTree accountTree)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    s.userData = accountTree;
}

juce::ValueTree API_Adaptor::getUserData()
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    return s.userData;
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, int kind, const juce::String& target)
{
    const auto key = url.toString (true);
    {
        const juce::ScopedLock sl (requestLock);
        for (int i = requests.size(); --i >= 0;)
            if (requests.getReference (i).url.toString (true) == key)
                return;
        requests.add ({ url, kind, target });
    }

    if (isThreadRunning())
        startTimer (100);
    else
        startThread();
}

API_Adaptor::Response API_Adaptor::fetch (const juce::URL& url, bool synchronous)
{
    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    storeResponse (url, post (url, fetchTimeoutMs));
    sendChangeMessage();
    return getLastResponse();
}

juce::ValueTree API_Adaptor::getUserInfo (const juce::String& email, bool synchronous)
{
    const auto url = makeAddress ("registration/get_user_info/").withParameter ("user_email", email);
    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    juce::ValueTree reply ("userData");
    JsonToJuceReader().parse (post (url, userInfoTimeoutMs), reply);
    return reply;
}

//==============================================================================
void API_Adaptor::storeResponse (const juce::URL& url, const juce::String& text)
{
    if (threadShouldExit() || text.startsWith ("file"))
        return;

    // Built in place: copy-assigning a URL trips the sanitizer in the framework's MemoryBlock.
    Response response { text, juce::ValueTree ("response"), juce::Time::getMillisecondCounter(), url };
    JsonToJuceReader().parse (text, response.tree);

    const auto path = url.toString (false);
    {
        const juce::ScopedLock sl (responses.getLock());
        for (int i = responses.size(); --i >= 0;)
            if (responses.getReference (i).url.toString (false) == path)
                responses.remove (i);
        responses.add (response);
    }

    const juce::ScopedLock cl (callbackLock);
    if (responseCallback)
        responseCallback();
}

void API_Adaptor::setResponseCallback (std::function<void()> callback)
{
    const juce::ScopedLock cl (callbackLock);
    responseCallback = std::move (callback);
}

void API_Adaptor::purgeOldResponses()
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (now - responses.getReference (i).receivedAt) > maxResponseAgeMs)
            responses.remove (i);
}

void API_Adaptor::removeResponse (const Response& response)
{
    const auto key = response.url.toString (true);
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true) == key)
            responses.remove (i);
}

void API_Adaptor::takeResponses (ResponseList& result)
{
    if (responses.size() > 9)
        purgeOldResponses();

    const juce::ScopedLock sl (responses.getLock());
    const juce::ScopedLock rl (result.getLock());
    result.clearQuick();
    result.addArray (responses);
}

API_Adaptor::ResponseList API_Adaptor::getResponses()
{
    ResponseList result;
    takeResponses (result);
    return result;
}

API_Adaptor::Response API_Adaptor::getLastResponse()
{
    const juce::ScopedLock sl (responses.getLock());
    return responses.isEmpty() ? Response() : responses.getLast();
}

void API_Adaptor::clearAll()
{
    responses.clear();
    const juce::ScopedLock sl (requestLock);
    requests.clear();
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return requests.size();
}

void API_Adaptor::checkQueue()
{
    if (getNumQueuedRequests() > 0)
        startThread();
    purgeOldResponses();
}

//==============================================================================
void API_Adaptor::run()
{
    if (! isTimerRunning())
        startTimer (100);

    Request request;
    {
        const juce::ScopedLock sl (requestLock);
        if (! requests.isEmpty())
            request = requests.removeAndReturn (0);
        if (request.kind == downloadRequest)
            runningDownloadTarget = request.target;
    }

    switch (request.kind)
    {
        case postRequest:
        {
            const auto body = post (request.url, postTimeoutMs);
            if (threadShouldExit())
                return;
            storeResponse (request.url, body);
            break;
        }
        case longPostRequest:
        {
            busy = true;
            storeResponse (request.url, post (request.url, longPostTimeoutMs));
            busy = false;
            break;
        }
        case downloadRequest:
        {
            performDownload (request);
            const juce::ScopedLock sl (requestLock);
            runningDownloadTarget.clear();
            break;
        }
        default:
            break;
    }

    sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;
    stopTimer();
    checkQueue();
}

juce::String API_Adaptor::post (const juce::URL& url, int timeoutMs) const
{
    if (url.isEmpty())
        return {};

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                             .withConnectionTimeoutMs (timeoutMs);
    if (auto stream = url.createInputStream (options))
        return stream->readEntireStreamAsString();
    return {};
}

//==============================================================================
juce::File API_Adaptor::presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                              const juce::String& packFolder)
{
    auto folder = PresetFiles::makeChildInside (UserPresetsFolder(), productName);

    if (folder != juce::File() && packFolder.trim().isNotEmpty())
        folder = PresetFiles::makeChildInside (folder, packFolder);

    return folder == juce::File() ? juce::File() : PresetFiles::makeChildInside (folder, presetName, PresetFiles::extension);
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                  const juce::String& packFolder)
{
    const auto target = presetDownloadTarget (presetName, productName, packFolder);

    if (target == juce::File())
        return;

    addRequest (makeAddress ("presets/download_preset/")
                    .withParameter ("preset_name", presetName)
                    .withParameter ("product_name", productName)
                    .withParameter ("email", getUserData()["email"].toString()),
                downloadRequest, target.getFullPathName());
}

bool API_Adaptor::isDownloading (const juce::File& target) const
{
    const auto path = target.getFullPathName();
    const juce::ScopedLock sl (requestLock);

    if (runningDownloadTarget.isNotEmpty() && (path.isEmpty() || runningDownloadTarget == path))
        return true;

    for (const auto& r : requests)
        if (r.kind == downloadRequest && (path.isEmpty() || r.target == path))
            return true;

    return false;
}

void API_Adaptor::performDownload (const Request& request)
{
    const juce::File target (request.target);

    if (request.target.isEmpty() || ! target.getParentDirectory().createDirectory())
        return;

    const auto temp = target.withFileExtension (".tmp");
    bool complete = false;
    {
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                 .withConnectionTimeoutMs (fetchTimeoutMs);
        auto stream = request.url.createInputStream (options);
        auto* web = dynamic_cast<juce::WebInputStream*> (stream.get());

        if (stream == nullptr || (web != nullptr && web->getStatusCode() != 200))
            return;

        juce::FileOutputStream out (temp);

        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return;

        while (! stream->isExhausted() && ! threadShouldExit())
        {
            char buffer[8192];
            const auto n = stream->read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            out.write (buffer, (size_t) n);
        }

        out.flush();
        complete = ! threadShouldExit() && ! out.getStatus().failed() && out.getPosition() > 0;
    }

    if (! complete || ! temp.moveFileTo (target))
    {
        temp.deleteFile();
        return;
    }

    Response response { target.getFullPathName(), juce::ValueTree ("response"), juce::Time::getMillisecondCounter(),
                        juce::URL (target) };
    responses.add (response);

    const juce::ScopedLock cl (callbackLock);
    if (responseCallback)
        responseCallback();
}
