// What every benchmark program shares: the statistics it reports and its command line (options,
// their parsing and the usage text made from them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Median of the values (mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// A program's options. Each is declared once with where its value goes and its help line; Parse
// reads argv into them and the usage text is made from the same declarations.
class Options {
public:
    explicit Options(std::string program) : program_(std::move(program)) {}

    // An integer option, at least `min` (smaller values are raised to it).
    Options& Int(const char* name, int32_t* out, int32_t min, const char* help) {
        return Add(name, "N", help, [out, min](const char* v) { *out = std::max(min, std::atoi(v)); });
    }
    Options& Int64(const char* name, int64_t* out, int64_t min, const char* help) {
        return Add(name, "N", help, [out, min](const char* v) { *out = std::max<int64_t>(min, std::atoll(v)); });
    }
    // A text option; `placeholder` names its value in the usage text.
    Options& Text(const char* name, std::string* out, const char* placeholder, const char* help) {
        return Add(name, placeholder, help, [out](const char* v) { *out = v; });
    }
    Options& Flag(const char* name, bool* out, const char* help) {
        return Add(name, "", help, [out](const char*) { *out = true; });
    }
    // A line of the usage text after the options.
    Options& Note(const char* line) {
        notes_.push_back(line);
        return *this;
    }

    void Usage() const {
        std::string synopsis = "usage: " + program_;
        const size_t indent = synopsis.size() + 1;
        size_t line_start = 0;
        for (const Option& o : options_) {
            const std::string item = " [" + o.name + (o.placeholder.empty() ? "" : " " + o.placeholder) + "]";
            if (synopsis.size() - line_start + item.size() > 100) {
                synopsis += "\n";
                line_start = synopsis.size();
                synopsis += std::string(indent - 1, ' ');
            }
            synopsis += item;
        }
        std::printf("%s\n", synopsis.c_str());
        for (const Option& o : options_) {
            const std::string left = o.name + (o.placeholder.empty() ? "" : " " + o.placeholder);
            std::printf("  %-20s %s\n", left.c_str(), o.help.c_str());
        }
        for (const std::string& n : notes_) std::printf("  %s\n", n.c_str());
    }

    // Reads the arguments. --help or -h prints the usage text and ends the program (status 0); an
    // unknown option or a missing value prints it and ends with status 2.
    void Parse(int argc, char** argv) const {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--help" || a == "-h") Exit(0);
            const Option* o = Find(a);
            if (!o) Exit(2);
            if (o->placeholder.empty()) {
                o->set(nullptr);
            } else {
                if (i + 1 >= argc) Exit(2);
                o->set(argv[++i]);
            }
        }
    }

private:
    struct Option {
        std::string name, placeholder, help;
        std::function<void(const char*)> set;
    };

    Options& Add(const char* name, const char* placeholder, const char* help, std::function<void(const char*)> set) {
        options_.push_back({name, placeholder, help, std::move(set)});
        return *this;
    }
    const Option* Find(const std::string& name) const {
        for (const Option& o : options_)
            if (o.name == name) return &o;
        return nullptr;
    }
    [[noreturn]] void Exit(int status) const {
        Usage();
        std::exit(status);
    }

    std::string program_;
    std::vector<Option> options_;
    std::vector<std::string> notes_;
};

}  // namespace bench
