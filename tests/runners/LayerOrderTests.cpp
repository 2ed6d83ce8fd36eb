// Checks the include graph of source/ against the layer order that docs/architecture.md documents:
// the first line of the document with "<-" gives the order (lowest first; layers separated by commas
// share a rank and may not include each other), and the table headed "| From | To | Why |" lists the
// allowed exceptions (From: a layer or a file under source/; To: the included header).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
    std::vector<Exception> exceptions;

    bool isLayer (const std::string& name) const { return rankOfLayer.count (name) > 0; }

    /** True when the order allows fromLayer to include toLayer: the same layer or a lower rank. */
    bool orderAllows (const std::string& fromLayer, const std::string& toLayer) const
    {
        return fromLayer == toLayer || rankOfLayer.at (toLayer) < rankOfLayer.at (fromLayer);
    }

    /** The index of the exception that allows file (under source/) to include header, or -1. */
    int findException (const std::string& file, const std::string& layer, const std::string& header) const
    {
        for (size_t i = 0; i < exceptions.size(); ++i)
            if (exceptions[i].to == header && (exceptions[i].from == layer || exceptions[i].from == file))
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
        if (rules.rankOfLayer.empty() && line.find ("<-") != std::string::npos)
        {
            int rank = 0;
            for (const auto& group : split (line, "<-"))
            {
                for (auto name : split (group, ","))
                {
                    name = withoutBackticks (name);
                    if (! name.empty() && name.back() == '/')
                        name.pop_back();
                    if (! name.empty())
                        rules.rankOfLayer[name] = rank;
                }
                ++rank;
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

        const auto toLayer = include.header.substr (0, slash);
        if (! rules.isLayer (toLayer))
        {
            findings.forbidden.push_back (where + ": \"" + toLayer + "\" is not a layer");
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

| From | To | Why |
|------|----|-----|
| `core` | `online/Client.h` | the core owns the client |
| `core/Special.cpp` | `ui/Look.h` | one file reads the look |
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

TEST (LayerOrder, RulesReadFromTheDocument)
{
    const auto rules = parseRules (exampleDocument);
    ASSERT_EQ (rules.exceptions.size(), 2u);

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
    };
    for (const auto& c : cases)
    {
        const std::string file = c.file;
        const auto fromLayer = file.substr (0, file.find ('/'));
        const std::string header = c.header;
        const auto toLayer = header.substr (0, header.find ('/'));
        const bool allowed = rules.orderAllows (fromLayer, toLayer)
                             || rules.findException (file, fromLayer, header) >= 0;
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

    tree.write ("dsp/Planted.cpp", "#include \"dsp/Filter.h\"\n  #  include \"core/Local.h\"\n");
    tree.write ("core/Loose.cpp", "#include \"Missing.h\"\n");
    tree.write ("extra/A.cpp", "#include \"dsp/Filter.h\"\n");
    const auto findings = check (rules, tree.root);
    ASSERT_EQ (findings.forbidden.size(), 3u) << joinLines (findings.forbidden);
    EXPECT_NE (findings.forbidden[0].find ("core/Loose.cpp:1"), std::string::npos) << findings.forbidden[0];
    EXPECT_NE (findings.forbidden[1].find ("dsp/Planted.cpp:2"), std::string::npos) << findings.forbidden[1];
    EXPECT_NE (findings.forbidden[2].find ("extra/A.cpp:1"), std::string::npos) << findings.forbidden[2];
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
