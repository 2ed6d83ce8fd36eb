// Checks the include graph of source/ against the layer order that docs/architecture.md documents:
// the first line of the document with "<-" gives the order (lowest first; layers separated by commas
// share a rank and may not include each other), and the table headed "| From | To | Why |" lists the
// allowed exceptions (From: a layer, a sub-layer or a file under source/; To: the included header). A later
// line with "<-" whose names are "<layer>/<folder>" ranks the sub-folders of that layer the same way (the
// layer's name alone stands for the files directly in its folder), so an include inside the layer that runs
// to a higher sub-layer fails too.
//
// It also checks that a lower layer reaches a higher one only through hooks: no file defines a member of a
// class or namespace (or a free function) that only a lower layer's header declares; a hook, declared in a
// header with a line "// Upward hook <name>: set only in <file>, ...", is named outside its own layer only
// in those install files; and no static initialiser (a namespace-scope lambda run at start-up, or an
// initialiser that calls an install function or names a hook) sets one, since the deliverables and the
// programs install the hooks explicitly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r");
    return s.substr (first, last - first + 1);
}

std::vector<std::string> split (const std::string& s, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (auto pos = s.find (separator); pos != std::string::npos; pos = s.find (separator, start))
    {
        parts.push_back (s.substr (start, pos - start));
        start = pos + separator.size();
    }
    parts.push_back (s.substr (start));
    return parts;
}

std::string withoutBackticks (std::string s)
{
    s.erase (std::remove (s.begin(), s.end(), '`'), s.end());
    return trim (s);
}

struct Exception
{
    std::string from; // a layer, or a file path under source/
    std::string to;   // an included header, as written in the include
};

struct LayerRules
{
    std::map<std::string, int> rankOfLayer;
    /** Per layer with an inner order: the rank of each sub-layer ("core/state", and "core" for the files
        directly in the layer's folder). */
    std::map<std::string, std::map<std::string, int>> rankOfSubLayer;
    std::vector<Exception> exceptions;

    bool isLayer (const std::string& name) const { return rankOfLayer.count (name) > 0; }

    /** The sub-layer of a path under source/ (a file, or a header as an include writes it) in a layer with
        an inner order: "<layer>/<folder>" when it sits in a sub-folder, else the layer; empty when the layer
        has no inner order. */
    std::string subLayerOf (const std::string& path) const
    {
        const auto layer = path.substr (0, path.find ('/'));
        if (rankOfSubLayer.count (layer) == 0)
            return {};
        const auto rest = path.find ('/', layer.size() + 1);
        return rest == std::string::npos ? layer : path.substr (0, rest);
    }

    /** True when the inner order allows fromSub to include toSub: the same sub-layer or a lower rank. */
    bool innerOrderAllows (const std::string& fromSub, const std::string& toSub) const
    {
        if (fromSub == toSub)
            return true;
        const auto& ranks = rankOfSubLayer.at (fromSub.substr (0, fromSub.find ('/')));
        return ranks.count (fromSub) > 0 && ranks.count (toSub) > 0 && ranks.at (toSub) < ranks.at (fromSub);
    }

    /** True when the order allows fromLayer to include toLayer: the same layer or a lower rank. */
    bool orderAllows (const std::string& fromLayer, const std::string& toLayer) const
    {
        return fromLayer == toLayer || rankOfLayer.at (toLayer) < rankOfLayer.at (fromLayer);
    }

    /** The index of the exception that allows file (under source/) to include header, or -1. */
    int findException (const std::string& file, const std::string& layer, const std::string& header) const
    {
        const auto subLayer = subLayerOf (file);
        for (size_t i = 0; i < exceptions.size(); ++i)
            if (exceptions[i].to == header
                && (exceptions[i].from == layer || exceptions[i].from == file
                    || (! subLayer.empty() && exceptions[i].from == subLayer)))
                return (int) i;
        return -1;
    }
};

/** Reads the order and the exception table from the text of the architecture document. */
LayerRules parseRules (const std::string& text)
{
    LayerRules rules;
    std::istringstream in (text);
    bool inTable = false;
    for (std::string line; std::getline (in, line);)
    {
        if (line.find ("<-") != std::string::npos && line.find ('|') == std::string::npos)
        {
            const bool inner = ! rules.rankOfLayer.empty();
            std::map<std::string, int> ranks;
            int rank = 0;
            for (const auto& group : split (line, "<-"))
            {
                for (auto name : split (group, ","))
                {
                    name = withoutBackticks (name);
                    if (! name.empty() && name.back() == '/')
                        name.pop_back();
                    if (! name.empty())
                        ranks[name] = rank;
                }
                ++rank;
            }

            if (! inner)
            {
                rules.rankOfLayer = ranks;
            }
            else if (! ranks.empty())
            {
                // An inner order: every name is the layer or one of its sub-folders.
                const auto& first = ranks.begin()->first;
                const auto layer = first.substr (0, first.find ('/'));
                bool sameLayer = rules.isLayer (layer);
                for (const auto& [name, r] : ranks)
                    sameLayer = sameLayer && name.substr (0, name.find ('/')) == layer;
                if (sameLayer && rules.rankOfSubLayer.count (layer) == 0)
                    rules.rankOfSubLayer[layer] = ranks;
            }
            continue;
        }

        const auto cells = split (trim (line), "|");
        const bool isRow = cells.size() >= 4 && trim (line).front() == '|';
        if (isRow && withoutBackticks (cells[1]) == "From" && withoutBackticks (cells[2]) == "To")
        {
            inTable = true;
            continue;
        }
        if (! isRow)
        {
            inTable = false;
            continue;
        }
        if (inTable && withoutBackticks (cells[1]).find_first_not_of ("-: ") != std::string::npos)
            rules.exceptions.push_back ({ withoutBackticks (cells[1]), withoutBackticks (cells[2]) });
    }
    return rules;
}

LayerRules readRules()
{
    std::ifstream file (FERVANE_ARCHITECTURE_DOC);
    std::stringstream text;
    text << file.rdbuf();
    return parseRules (text.str());
}

struct Include
{
    std::string file; // path under source/, with '/'
    int line = 0;
    std::string header; // as written between the quotes
};

/** Every #include "..." of the .h and .cpp files under root. */
std::vector<Include> findIncludes (const fs::path& root)
{
    static const std::regex includePattern (R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator (root))
    {
        const auto extension = entry.path().extension();
        if (! entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;

        std::ifstream file (entry.path());
        int lineNumber = 0;
        for (std::string line; std::getline (file, line);)
        {
            ++lineNumber;
            std::smatch match;
            if (std::regex_search (line, match, includePattern))
                includes.push_back ({ fs::relative (entry.path(), root).generic_string(), lineNumber, match[1] });
        }
    }
    std::sort (includes.begin(), includes.end(),
               [] (const Include& a, const Include& b)
               { return std::tie (a.file, a.line) < std::tie (b.file, b.line); });
    return includes;
}

struct Findings
{
    std::vector<std::string> forbidden;
    std::vector<bool> exceptionUsed;
};

/** Checks every include under root; a header without a folder must sit next to the including file. */
Findings check (const LayerRules& rules, const fs::path& root)
{
    Findings findings;
    findings.exceptionUsed.assign (rules.exceptions.size(), false);
    for (const auto& include : findIncludes (root))
    {
        const auto where = include.file + ":" + std::to_string (include.line) + " includes \"" + include.header + "\"";
        const auto fromLayer = include.file.substr (0, include.file.find ('/'));
        const auto slash = include.header.find ('/');

        if (! rules.isLayer (fromLayer))
        {
            findings.forbidden.push_back (where + ": folder \"" + fromLayer + "\" is not in the layer order");
            continue;
        }

        if (slash == std::string::npos)
        {
            if (! fs::exists (root / fs::path (include.file).parent_path() / include.header))
                findings.forbidden.push_back (where + ": write includes of other folders as \"<layer>/...\"");
            continue;
        }

        const auto fromSub = rules.subLayerOf (include.file);
        if (! fromSub.empty() && rules.rankOfSubLayer.at (fromLayer).count (fromSub) == 0)
        {
            findings.forbidden.push_back (where + ": folder \"" + fromSub + "\" is not in its layer's order");
            continue;
        }

        const auto toLayer = include.header.substr (0, slash);
        if (! rules.isLayer (toLayer))
        {
            findings.forbidden.push_back (where + ": \"" + toLayer + "\" is not a layer");
            continue;
        }

        if (fromLayer == toLayer && ! fromSub.empty())
        {
            const auto toSub = rules.subLayerOf (include.header);
            if (rules.innerOrderAllows (fromSub, toSub))
                continue;
            const auto exception = rules.findException (include.file, fromLayer, include.header);
            if (exception >= 0)
                findings.exceptionUsed[(size_t) exception] = true;
            else
                findings.forbidden.push_back (where + ": " + fromSub + " may not include " + toSub);
            continue;
        }

        if (rules.orderAllows (fromLayer, toLayer))
            continue;

        const auto exception = rules.findException (include.file, fromLayer, include.header);
        if (exception >= 0)
            findings.exceptionUsed[(size_t) exception] = true;
        else
            findings.forbidden.push_back (where + ": " + fromLayer + " may not include " + toLayer);
    }
    return findings;
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** The text without its comments (line breaks kept, so line numbers stay). */
std::string withoutComments (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 2, "//") == 0)
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            if (i < text.size())
                out += '\n';
        }
        else if (text.compare (i, 2, "/*") == 0)
        {
            const auto end = text.find ("*/", i + 2);
            const auto stop = end == std::string::npos ? text.size() : end + 2;
            out.append ((size_t) std::count (text.begin() + (long) i, text.begin() + (long) stop, '\n'), '\n');
            i = stop - 1;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

struct SourceFile
{
    std::string path;  // under the root, with '/'
    std::string layer; // its first folder
    bool isHeader = false;
    std::string text; // without comments
    std::string rawText;
};

std::vector<SourceFile> readSources (const fs::path& root)
{
    std::vector<SourceFile> files;
    if (! fs::exists (root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator (root))
    {
        const auto extension = entry.path().extension();
        if (! entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        SourceFile file;
        file.path = fs::relative (entry.path(), root).generic_string();
        file.layer = file.path.substr (0, file.path.find ('/'));
        file.isHeader = extension == ".h";
        file.rawText = readFile (entry.path());
        file.text = withoutComments (file.rawText);
        files.push_back (std::move (file));
    }
    std::sort (files.begin(), files.end(), [] (const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

/** Walks the lines at namespace scope: calls visit (line number, line, enclosing namespaces joined by "::",
    inside an anonymous namespace) for each line that starts in the first column. */
template <typename Visit>
void forEachTopLevelLine (const std::string& text, Visit&& visit)
{
    static const std::regex opening (R"re(^namespace(\s+(\w+))?\s*(\{\s*)?$)re");
    std::vector<std::string> namespaces; // "" for an anonymous one
    bool pendingBrace = false;
    int depthInFunction = 0; // column-0 braces of a definition, so its closing brace is not a namespace's
    const auto lines = linesOf (text);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        std::smatch match;
        if (line.rfind ("namespace", 0) == 0 && std::regex_match (line, match, opening))
        {
            namespaces.push_back (match[2]);
            pendingBrace = ! match[3].matched;
            continue;
        }
        if (pendingBrace && trim (line) == "{")
        {
            pendingBrace = false;
            continue;
        }
        if (line.rfind ("{", 0) == 0)
        {
            ++depthInFunction;
            continue;
        }
        if (line.rfind ("}", 0) == 0)
        {
            if (depthInFunction > 0)
                --depthInFunction;
            else if (! namespaces.empty())
                namespaces.pop_back();
            continue;
        }
        if (line.empty() || std::isspace ((unsigned char) line[0]) || depthInFunction > 0)
            continue;

        std::string joined;
        bool anonymous = false;
        for (const auto& name : namespaces)
        {
            anonymous = anonymous || name.empty();
            if (! name.empty())
                joined += (joined.empty() ? "" : "::") + name;
        }
        visit ((int) i + 1, line, joined, anonymous);
    }
}

bool isIdentifierChar (char c)
{
    return std::isalnum ((unsigned char) c) || c == '_';
}

/** True when the line names the (possibly qualified) name as a whole token; spaces around "::" are ignored. */
bool namesToken (const std::string& line, const std::string& name)
{
    const auto last = name.substr (name.rfind (':') == std::string::npos ? 0 : name.rfind (':') + 1);
    if (line.find (last) == std::string::npos)
        return false;
    std::string packed;
    for (const auto c : line)
        if (! std::isspace ((unsigned char) c))
            packed += c;
    for (auto at = packed.find (name); at != std::string::npos; at = packed.find (name, at + 1))
    {
        const auto end = at + name.size();
        if ((at == 0 || ! isIdentifierChar (packed[at - 1]))
            && (end == packed.size() || ! isIdentifierChar (packed[end])))
            return true;
    }
    return false;
}

struct UpwardCallRules
{
    std::map<std::string, std::set<std::string>> layersDeclaring; // class, namespace or free function -> layers

    struct Hook
    {
        std::string name;  // as the code names it, e.g. "CoreHooks" or "AP_Layout::hooks"
        std::string layer; // the layer that declares (and calls) it
        std::vector<std::string> installFiles;
    };
    std::vector<Hook> hooks;
};

/** The names the headers declare (by layer) and the hooks their markers list. */
UpwardCallRules readDeclarations (const std::vector<SourceFile>& files)
{
    static const std::regex typeOrNamespace (
        R"re(^(?:template\s*<[^>]*>\s*)?(?:class|struct|namespace)\s+(?:\[\[\w+\]\]\s+)?(\w+)\s*(?:final\s*)?(?::[^;]*)?(?:\{.*)?$)re");
    static const std::regex freeFunction (
        R"re(^(?!(?:return|using|typedef|class|struct|enum|template|friend|static_assert|extern)\b)[\w:<>,\*& ]*[\w>\*&]\s+\**&?(\w+)\s*\((?!\s*\*))re");
    static const std::regex hookMarker (R"re(^\s*//\s*Upward hook\s+([\w:]+)\s*:\s*set only in\s+(.+)$)re");

    UpwardCallRules rules;
    for (const auto& file : files)
    {
        // Types and namespaces at any indentation (nested classes count for the class that holds them), also
        // those a source declares for itself.
        for (auto line : linesOf (file.text))
        {
            std::smatch match;
            line = trim (line);
            const bool mayDeclare = line.rfind ("class ", 0) == 0 || line.rfind ("struct ", 0) == 0
                                    || line.rfind ("namespace ", 0) == 0 || line.rfind ("template", 0) == 0;
            if (mayDeclare && std::regex_match (line, match, typeOrNamespace))
                rules.layersDeclaring[match[1]].insert (file.layer);
        }

        if (! file.isHeader)
            continue;

        for (const auto& line : linesOf (file.rawText))
        {
            std::smatch match;
            if (std::regex_match (line, match, hookMarker))
            {
                UpwardCallRules::Hook hook { match[1], file.layer, {} };
                for (auto name : split (match[2], ","))
                    if (! (name = withoutBackticks (name)).empty())
                        hook.installFiles.push_back (name);
                rules.hooks.push_back (hook);
            }
        }

        forEachTopLevelLine (file.text,
                             [&] (int, const std::string& line, const std::string& space, bool anonymous)
                             {
                                 std::smatch match;
                                 if (anonymous || line.find ('(') == std::string::npos
                                     || line.find ('=') < line.find ('(')
                                     || ! std::regex_search (line, match, freeFunction))
                                     return;
                                 const std::string name = match[1];
                                 if (name.find_first_of ("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
                                     return; // a macro
                                 rules.layersDeclaring[space.empty() ? name : space + "::" + name].insert (file.layer);
                             });
    }
    return rules;
}

/** Every place where a lower layer's name is defined in a higher layer, a hook is set outside its install
    files, an install file no longer sets its hook, or a static initialiser installs something. */
std::vector<std::string> checkUpwardCalls (const LayerRules& order, const std::vector<SourceFile>& files,
                                           const std::vector<SourceFile>& deliverableFiles)
{
    const auto rules = readDeclarations (files);
    std::vector<std::string> findings;

    // The lower layer that alone declares name, or "" when a layer of file's rank or above declares it too.
    const auto onlyLower = [&] (const std::string& name, const std::string& layer)
    {
        const auto found = rules.layersDeclaring.find (name);
        if (found == rules.layersDeclaring.end() || ! order.isLayer (layer))
            return std::string();
        for (const auto& declaring : found->second)
            if (! order.isLayer (declaring) || order.rankOfLayer.at (declaring) >= order.rankOfLayer.at (layer))
                return std::string();
        return *found->second.begin();
    };

    // (1) Definitions: "Type::member (" or a free function at namespace scope, whose name only a lower layer declares.
    static const std::regex qualified (R"re(((?:\w+::)+)~?\w+\s*$)re");
    static const std::regex unqualified (R"re((?:^|[\s\*&])(\w+)\s*$)re");
    for (const auto& file : files)
    {
        if (file.isHeader)
            continue;
        forEachTopLevelLine (
            file.text,
            [&] (int lineNumber, const std::string& line, const std::string& space, bool anonymous)
            {
                const auto paren = line.find ('(');
                if (paren == std::string::npos || line.find ('=') < paren || trim (line).back() == ';')
                    return;
                const auto head = trim (line.substr (0, paren));
                if (line.rfind ("static ", 0) == 0)
                    return;
                std::smatch match;
                std::string name;
                if (std::regex_search (head, match, qualified))
                    name = split (match[1], "::").front();
                else if (! anonymous && std::regex_search (head, match, unqualified)
                         && head.find (' ') != std::string::npos)
                    name = space.empty() ? std::string (match[1]) : space + "::" + std::string (match[1]);
                else
                    return;

                const auto lower = onlyLower (name, file.layer);
                if (! lower.empty())
                    findings.push_back (file.path + ":" + std::to_string (lineNumber) + " defines " + trim (head)
                                        + ", which layer " + lower + " declares: call up through a hook");
            });
    }

    // (2) Hooks: named outside their layer only in their install files, there only inside install functions
    // ("install..."), and each install file sets its hook.
    static const std::regex definitionName (R"re((\w+)\s*\()re");
    for (const auto& hook : rules.hooks)
    {
        std::set<std::string> listed (hook.installFiles.begin(), hook.installFiles.end());
        for (const auto& file : files)
        {
            const bool isListed = listed.erase (file.path) > 0;
            if (file.layer == hook.layer && ! isListed)
                continue;

            bool names = false;
            std::string definition; // the name of the namespace-scope definition the line is in
            const auto lines = linesOf (file.text);
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const auto& line = lines[i];
                std::smatch match;
                if (! line.empty() && ! std::isspace ((unsigned char) line[0]) && line[0] != '{' && line[0] != '}')
                    definition = line.find ('(') != std::string::npos && std::regex_search (line, match, definitionName)
                                     ? std::string (match[1])
                                     : std::string();
                if (trim (line).rfind ("#", 0) == 0 || ! namesToken (line, hook.name))
                    continue;

                names = true;
                const auto where = file.path + ":" + std::to_string (i + 1);
                if (! isListed)
                    findings.push_back (where + " names the hook " + hook.name
                                        + " outside its install files: set it only where its marker says");
                else if (definition.rfind ("install", 0) != 0)
                    findings.push_back (where + " names the hook " + hook.name
                                        + " outside an install function (\"install...\")");
            }
            if (isListed && ! names)
                findings.push_back (file.path + " is listed as an install file of " + hook.name
                                    + " but does not set it (remove it from the marker)");
        }
        for (const auto& missing : listed)
            findings.push_back (missing + " is listed as an install file of " + hook.name + " but does not exist");
    }

    // (3) No static initialiser installs anything.
    std::vector<const SourceFile*> all;
    for (const auto& file : files)
        all.push_back (&file);
    for (const auto& file : deliverableFiles)
        all.push_back (&file);
    static const std::regex installCall (R"re(\binstall\w*\s*\()re");
    static const std::regex lambdaRun (R"re(^\}\s*\(\s*\)\s*;)re");
    for (const auto* file : all)
    {
        if (file->isHeader)
            continue;
        const auto lines = linesOf (file->text);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            const auto where = file->path + ":" + std::to_string (i + 1);
            if (line.rfind ("}", 0) == 0 && std::regex_search (line, lambdaRun))
            {
                findings.push_back (where + ": a lambda run by a static initialiser; install explicitly instead");
                continue;
            }
            if (line.empty() || std::isspace ((unsigned char) line[0]) || line.find ('=') == std::string::npos)
                continue;
            bool namesHook = false;
            for (const auto& hook : rules.hooks)
                namesHook = namesHook || namesToken (line, hook.name);
            const auto initialiser = line.substr (line.find ('='));
            if (namesHook
                || (initialiser.find ("install") != std::string::npos && std::regex_search (initialiser, installCall)))
                findings.push_back (where + ": a static initialiser that installs; install explicitly instead");
        }
    }
    return findings;
}

/** The sanitizers' ignore list against our sources: an entry leaves a function unchecked for every caller (an
    inline one wherever it is inlined), so it may name only the framework's functions, and none that our code
    calls. Findings: an entry that is not the framework's (or cannot be read), and each line of ours that names a
    listed function. */
std::vector<std::string> checkIgnoreList (const std::string& list, const std::vector<SourceFile>& files)
{
    std::vector<std::string> findings;
    const auto lines = linesOf (list);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto line = trim (lines[i]);
        const auto where = "ignore list:" + std::to_string (i + 1);
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        if (line.rfind ("fun:", 0) != 0)
        {
            findings.push_back (where + ": only functions (fun:) may be listed: " + line);
            continue;
        }

        const auto mangled = line.substr (4);
        int status = -1;
        std::unique_ptr<char, void (*) (void*)> demangled (
            abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status), std::free);
        if (status != 0 || demangled == nullptr)
        {
            findings.push_back (where + ": not one function's name: " + mangled);
            continue;
        }

        const std::string signature (demangled.get());
        const auto name = signature.substr (0, signature.find ('('));
        if (name.rfind ("juce::", 0) != 0)
        {
            findings.push_back (where + ": " + name + " is not the framework's");
            continue;
        }

        const auto member = name.substr (name.rfind (':') + 1);
        for (const auto& file : files)
        {
            const auto sourceLines = linesOf (file.text);
            for (size_t n = 0; n < sourceLines.size(); ++n)
                if (namesToken (sourceLines[n], member))
                    findings.push_back (file.path + ":" + std::to_string (n + 1) + " calls " + name
                                        + ", which the ignore list leaves unchecked");
        }
    }
    return findings;
}

std::string joinLines (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "\n  " + line;
    return text;
}

/** A scratch source tree, deleted afterwards. */
struct ScratchTree
{
    ScratchTree() : root (fs::temp_directory_path() / ("layer-order-" + std::to_string ((std::uintptr_t) this)))
    {
        fs::create_directories (root);
    }
    ~ScratchTree() { fs::remove_all (root); }

    void write (const std::string& path, const std::string& text) const
    {
        fs::create_directories ((root / path).parent_path());
        std::ofstream (root / path) << text;
    }

    fs::path root;
};

const char* const exampleDocument = R"(# Example
    dsp  <-  core  <-  processors, online  <-  ui  <-  standalone, targets/

Inside the core:

    core/shared  <-  core/params  <-  core/frame, core/mods  <-  core

| From | To | Why |
|------|----|-----|
| `core` | `online/Client.h` | the core owns the client |
| `core/Special.cpp` | `ui/Look.h` | one file reads the look |
| `core/shared/Data.cpp` | `core/params/Array.h` | one file of a sub-layer reaches up |
)";
} // namespace

//==============================================================================
TEST (LayerOrder, SourceIncludesFollowTheDocumentedOrder)
{
    const auto rules = readRules();
    ASSERT_FALSE (rules.rankOfLayer.empty()) << "no layer order (a line with \"<-\") in " << FERVANE_ARCHITECTURE_DOC;

    const auto findings = check (rules, FERVANE_SOURCE_DIR);
    EXPECT_TRUE (findings.forbidden.empty()) << "includes against the layer order:" << joinLines (findings.forbidden);

    std::vector<std::string> unused;
    for (size_t i = 0; i < rules.exceptions.size(); ++i)
        if (! findings.exceptionUsed[i])
            unused.push_back (rules.exceptions[i].from + " -> " + rules.exceptions[i].to);
    EXPECT_TRUE (unused.empty()) << "exceptions that no include needs any more (remove them from the table):"
                                 << joinLines (unused);
}

TEST (LayerOrder, EverySourceFolderIsALayer)
{
    const auto rules = readRules();
    for (const auto& entry : fs::directory_iterator (FERVANE_SOURCE_DIR))
    {
        if (entry.is_directory())
        {
            EXPECT_TRUE (rules.isLayer (entry.path().filename().string()))
                << "source/" << entry.path().filename().string() << " is missing from the layer order";
        }
    }
}

// The core ranks its sub-folders: each one is in that order, and the processor base's files are on top.
TEST (LayerOrder, EveryCoreFolderIsASubLayer)
{
    const auto rules = readRules();
    ASSERT_EQ (rules.rankOfSubLayer.count ("core"), 1u)
        << "no order of the core's sub-folders in " << FERVANE_ARCHITECTURE_DOC;
    const auto& ranks = rules.rankOfSubLayer.at ("core");
    for (const auto& entry : fs::directory_iterator (fs::path (FERVANE_SOURCE_DIR) / "core"))
    {
        if (entry.is_directory())
        {
            EXPECT_EQ (ranks.count ("core/" + entry.path().filename().string()), 1u)
                << "source/core/" << entry.path().filename().string() << " is missing from the core's order";
        }
    }

    ASSERT_EQ (ranks.count ("core"), 1u);
    for (const auto& [name, rank] : ranks)
    {
        if (name != "core")
        {
            EXPECT_LT (rank, ranks.at ("core")) << name << " must rank below the processor base";
        }
    }
}

TEST (LayerOrder, RulesReadFromTheDocument)
{
    const auto rules = parseRules (exampleDocument);
    ASSERT_EQ (rules.exceptions.size(), 3u);

    struct Case
    {
        const char* file;
        const char* header;
        bool allowed;
    };
    const Case cases[] = {
        { "core/A.cpp", "dsp/B.h", true },              // downwards
        { "dsp/A.cpp", "dsp/B.h", true },               // same layer
        { "dsp/A.cpp", "core/B.h", false },             // upwards
        { "processors/A.h", "online/B.h", false },      // same rank, other layer
        { "standalone/A.cpp", "processors/B.h", true }, // several ranks down
        { "core/A.h", "online/Client.h", true },        // exception for the whole layer
        { "core/A.h", "online/Other.h", false },        // ...for that header only
        { "core/Special.cpp", "ui/Look.h", true },      // exception for one file
        { "core/Other.cpp", "ui/Look.h", false },       // ...not for its neighbours
        { "dsp/A.cpp", "online/Client.h", false },      // ...nor for other layers
        // Inside the core: sub-layers rank as layers do, the files directly in core/ on top.
        { "core/frame/A.cpp", "core/params/B.h", true },         // downwards
        { "core/params/A.cpp", "core/frame/B.h", false },        // upwards
        { "core/frame/A.cpp", "core/mods/B.h", false },          // same rank, other sub-layer
        { "core/Plugin.cpp", "core/mods/B.h", true },            // the layer's own files on top
        { "core/mods/A.h", "core/Plugin.h", false },             // ...seen by none of its sub-layers
        { "core/mods/A.h", "core/mods/B.h", true },              // same sub-layer
        { "core/shared/Data.cpp", "core/params/Array.h", true }, // exception for one file
        { "core/shared/Other.cpp", "core/params/Array.h", false },
    };
    for (const auto& c : cases)
    {
        const std::string file = c.file;
        const auto fromLayer = file.substr (0, file.find ('/'));
        const std::string header = c.header;
        const auto toLayer = header.substr (0, header.find ('/'));
        const bool inner = fromLayer == toLayer && ! rules.subLayerOf (file).empty();
        const bool inOrder = inner ? rules.innerOrderAllows (rules.subLayerOf (file), rules.subLayerOf (header))
                                   : rules.orderAllows (fromLayer, toLayer);
        const bool allowed = inOrder || rules.findException (file, fromLayer, header) >= 0;
        EXPECT_EQ (allowed, c.allowed) << c.file << " -> " << c.header;
    }
}

TEST (LayerOrder, PlantedForbiddenIncludeIsReported)
{
    const auto rules = parseRules (exampleDocument);
    ScratchTree tree;
    tree.write ("dsp/Filter.h", "#pragma once\n#include \"dsp/Other.h\"\n#include <vector>\n");
    tree.write ("dsp/Other.h", "#pragma once\n");
    tree.write ("core/Special.cpp", "#include \"ui/Look.h\"\n#include \"Local.h\"\n");
    tree.write ("core/Local.h", "#pragma once\n#include \"online/Client.h\"\n");
    EXPECT_TRUE (check (rules, tree.root).forbidden.empty());

    tree.write ("core/mods/Mod.h", "#pragma once\n#include \"core/params/Param.h\"\n#include \"core/Local.h\"\n");
    tree.write ("core/params/Param.h", "#pragma once\n#include \"core/shared/Data.h\"\n");
    tree.write ("core/shared/Data.h", "#pragma once\n");
    EXPECT_FALSE (check (rules, tree.root).forbidden.empty()) << "the core's own files are above its sub-layers";
    tree.write ("core/mods/Mod.h", "#pragma once\n#include \"core/params/Param.h\"\n");
    EXPECT_TRUE (check (rules, tree.root).forbidden.empty()) << joinLines (check (rules, tree.root).forbidden);

    tree.write ("dsp/Planted.cpp", "#include \"dsp/Filter.h\"\n  #  include \"core/Local.h\"\n");
    tree.write ("core/Loose.cpp", "#include \"Missing.h\"\n");
    tree.write ("extra/A.cpp", "#include \"dsp/Filter.h\"\n");
    tree.write ("core/params/Planted.cpp", "#include \"core/params/Param.h\"\n#include \"core/mods/Mod.h\"\n");
    tree.write ("core/newroom/A.cpp", "#include \"core/shared/Data.h\"\n");
    const auto findings = check (rules, tree.root);
    ASSERT_EQ (findings.forbidden.size(), 5u) << joinLines (findings.forbidden);
    EXPECT_NE (findings.forbidden[0].find ("core/Loose.cpp:1"), std::string::npos) << findings.forbidden[0];
    EXPECT_NE (findings.forbidden[1].find ("core/newroom/A.cpp:1"), std::string::npos) << findings.forbidden[1];
    EXPECT_NE (findings.forbidden[2].find ("core/params/Planted.cpp:2"), std::string::npos) << findings.forbidden[2];
    EXPECT_NE (findings.forbidden[3].find ("dsp/Planted.cpp:2"), std::string::npos) << findings.forbidden[3];
    EXPECT_NE (findings.forbidden[4].find ("extra/A.cpp:1"), std::string::npos) << findings.forbidden[4];
}

// The project's own order: the library sits on the service client, the account and browser panels rank
// with the editors (no includes between the three), and only the top layers see them.
TEST (LayerOrder, DocumentedOrderPlacesTheLibraryAndPanelLayers)
{
    const auto rules = readRules();

    struct Case
    {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        { "library", "online", true },     { "online", "library", false },     { "library", "ui", false },
        { "ui", "library", true },         { "account", "ui", true },          { "account", "library", true },
        { "browser", "library", true },    { "account", "browser", false },    { "browser", "editors", false },
        { "editors", "account", false },   { "ui", "browser", false },         { "standalone", "account", true },
        { "standalone", "browser", true }, { "browser", "standalone", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (rules.isLayer (c.from) && rules.isLayer (c.to)) << c.from << ", " << c.to;
        EXPECT_EQ (rules.orderAllows (c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

// Every upward call of the program goes through a hook that the install functions set, and the test sees
// all of them: the core's hook table is among the hooks its markers declare.
TEST (LayerOrder, UpwardCallsGoThroughInstalledHooks)
{
    const auto rules = readRules();
    const auto sources = readSources (FERVANE_SOURCE_DIR);
    const auto declared = readDeclarations (sources);
    std::set<std::string> hookNames;
    for (const auto& hook : declared.hooks)
        hookNames.insert (hook.name);
    EXPECT_EQ (hookNames.count ("CoreHooks"), 1u) << "no marker \"// Upward hook CoreHooks: set only in ...\"";
    EXPECT_EQ (hookNames.count ("AP_Layout::hooks"), 1u);

    const auto findings = checkUpwardCalls (rules, sources, readSources (FERVANE_TARGETS_DIR));
    EXPECT_TRUE (findings.empty()) << "upward calls outside the hooks:" << joinLines (findings);
}

// Each rule on a small tree: a clean tree passes, and each planted fault is reported once, by its own rule.
TEST (LayerOrder, PlantedUpwardCallsAreReported)
{
    const auto rules = parseRules (exampleDocument);
    const std::map<std::string, std::string> cleanTree = {
        { "core/Plugin.h",
          "#pragma once\n"
          "// Upward hook CoreHooks: set only in ui/UiInstall.cpp\n"
          "struct CoreHooks\n{\n    std::function<void()> closeWindows;\n    static CoreHooks& get();\n};\n"
          "class Plugin\n{\npublic:\n    void close();\n};\n"
          "namespace Look\n{\nconst Path* findIcon (int id);\n} // namespace Look\n"
          "void installLook();\n" },
        { "core/Plugin.cpp",
          "#include \"core/Plugin.h\"\n\nvoid Plugin::close()\n{\n    CoreHooks::get().closeWindows();\n}\n\n"
          "const Path* Look::findIcon (int)\n{\n    return nullptr;\n}\n" },
        { "ui/UiInstall.cpp", "#include \"core/Plugin.h\"\n\n// CoreHooks::get() filled here\nvoid installUi()\n{\n"
                              "    CoreHooks::get().closeWindows = [] {};\n}\n" },
        { "ui/Caller.h", "#pragma once\nclass Caller\n{\n    void run();\n    struct Plugin;\n};\n" },
        { "ui/Caller.cpp", "void Caller::run()\n{\n    plugin.close();\n    Look::findIcon (1);\n}\n\nnamespace\n{\n"
                           "void installLook()\n{\n}\n} // namespace\n" },
    };

    struct Case
    {
        const char* what;
        const char* path;
        const char* text;
        const char* expected; // a part of the one finding
    };
    const Case cases[] = {
        { "a lower layer's method defined above", "ui/Windows.cpp", "void Plugin::close()\n{\n}\n",
          "ui/Windows.cpp:1 defines void Plugin::close" },
        { "...with its return type on the line before", "ui/Windows.cpp",
          "std::unique_ptr<Scanner>\nPlugin::makeScanner()\n{\n    return {};\n}\n",
          "ui/Windows.cpp:2 defines Plugin::makeScanner" },
        { "a lower layer's namespace function defined above", "ui/Look.cpp",
          "namespace Look\n{\nconst Path* findIcon (int id)\n{\n    return nullptr;\n}\n} // namespace Look\n",
          "ui/Look.cpp:3 defines const Path* findIcon" },
        { "a lower layer's free function defined above", "standalone/Style.cpp", "void installLook()\n{\n}\n",
          "standalone/Style.cpp:1 defines void installLook" },
        { "a hook set outside its install files", "standalone/Panel.cpp",
          "void installPanel()\n{\n    CoreHooks::get().closeWindows = [] {};\n}\n",
          "standalone/Panel.cpp:3 names the hook CoreHooks outside its install files" },
        { "a hook set outside an install function", "ui/UiInstall.cpp",
          "Registrar::Registrar()\n{\n    CoreHooks :: get().closeWindows = [] {};\n}\nRegistrar registrar;\n",
          "ui/UiInstall.cpp:3 names the hook CoreHooks outside an install function" },
        { "an install file that no longer sets its hook", "ui/UiInstall.cpp", "void installUi()\n{\n}\n",
          "ui/UiInstall.cpp is listed as an install file of CoreHooks but does not set it" },
        { "a lambda run by a static initialiser", "standalone/Starter.cpp",
          "namespace\n{\nconst bool installed = []\n{\n    installUi();\n    return true;\n}();\n} // namespace\n",
          "standalone/Starter.cpp:7: a lambda run by a static initialiser" },
        { "a static initialiser that calls an install function", "standalone/Starter.cpp",
          "static const bool installed = (installUi(), true);\n",
          "standalone/Starter.cpp:1: a static initialiser that installs" },
    };

    {
        ScratchTree tree;
        for (const auto& [path, text] : cleanTree)
            tree.write (path, text);
        const auto findings = checkUpwardCalls (rules, readSources (tree.root), {});
        EXPECT_TRUE (findings.empty()) << joinLines (findings);
    }

    for (const auto& c : cases)
    {
        ScratchTree tree;
        for (const auto& [path, text] : cleanTree)
            tree.write (path, text);
        tree.write (c.path, c.text);
        const auto findings = checkUpwardCalls (rules, readSources (tree.root), {});
        ASSERT_EQ (findings.size(), 1u) << c.what << joinLines (findings);
        EXPECT_NE (findings[0].find (c.expected), std::string::npos) << c.what << ": " << findings[0];
    }

    // A static initialiser in a deliverable's own objects is reported too.
    ScratchTree deliverables;
    deliverables.write ("Entry.cpp",
                        "[[maybe_unused]] const bool installed = []\n{\n    installAll();\n    return true;\n}();\n");
    const auto findings = checkUpwardCalls (rules, {}, readSources (deliverables.root));
    ASSERT_EQ (findings.size(), 1u) << joinLines (findings);
    EXPECT_NE (findings[0].find ("Entry.cpp:5: a lambda run by a static initialiser"), std::string::npos)
        << findings[0];
}

//==============================================================================
// No code of ours goes unchecked through the sanitizers' ignore list.
TEST (SanitizerIgnoreList, NamesOnlyFrameworkFunctionsThatOurCodeNeverCalls)
{
    const auto list = readFile (FERVANE_SANITIZER_IGNORELIST);
    ASSERT_FALSE (list.empty()) << FERVANE_SANITIZER_IGNORELIST;
    auto sources = readSources (FERVANE_SOURCE_DIR);
    for (auto& file : readSources (FERVANE_TARGETS_DIR))
        sources.push_back (std::move (file));

    const auto findings = checkIgnoreList (list, sources);
    EXPECT_TRUE (findings.empty()) << joinLines (findings);
}

TEST (SanitizerIgnoreList, PlantedFaultsAreReported)
{
    const std::string framework = "[pointer-overflow]\nfun:_ZNK4juce5Image10BitmapData15getPixelPointerEii\n";
    const std::vector<SourceFile> clean = {
        { "ui/Fade.cpp", "ui", false, "auto* p = pixelAddress (pixels, x, y);\n", "" },
        { "ui/Note.cpp", "ui", false, "\n\n", "// getPixelPointer is named in a comment only\n" },
    };
    EXPECT_TRUE (checkIgnoreList (framework, clean).empty()) << joinLines (checkIgnoreList (framework, clean));

    struct Case
    {
        const char* what;
        std::string list;
        std::string source;
        const char* expected; // a part of the one finding
    };
    const Case cases[] = {
        { "a call of ours to a listed function", framework, "auto* p = pixels.getPixelPointer (x, y);\n",
          "ui/Extra.cpp:1 calls juce::Image::BitmapData::getPixelPointer" },
        { "a function of ours listed", "[pointer-overflow]\nfun:_Z12pixelAddressRKN4juce5Image10BitmapDataEii\n", "",
          "ignore list:2: pixelAddress is not the framework's" },
        { "a whole source file listed", "[float-cast-overflow]\nsrc:*/source/dsp/*\n", "",
          "ignore list:2: only functions" },
        { "a pattern instead of a name", "[alignment]\nfun:*juce*\n", "", "ignore list:2: not one function's name" },
    };
    for (const auto& c : cases)
    {
        auto sources = clean;
        sources.push_back ({ "ui/Extra.cpp", "ui", false, c.source, c.source });
        const auto findings = checkIgnoreList (c.list, sources);
        ASSERT_EQ (findings.size(), 1u) << c.what << joinLines (findings);
        EXPECT_NE (findings[0].find (c.expected), std::string::npos) << c.what << ": " << findings[0];
    }
}
