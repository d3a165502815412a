// Sets or clears one environment variable for the length of a scope (the platform reads its
// settings from the environment at every call).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

class EnvValue {
public:
    EnvValue(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    EnvValue(const char* name, const std::string& value) : EnvValue(name, value.c_str()) {}
    ~EnvValue() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};
