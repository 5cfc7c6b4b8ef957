// An option that takes one of a few names and stores the value the name
// stands for, so that no command compares option text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace camlift_host {

template <typename T>
using Choices = std::vector<std::pair<std::string, T>>;

// `target` keeps its value unless the option is given; help shows its name.
template <typename T>
CLI::Option* AddChoice(CLI::App& app, const std::string& name, T& target, Choices<T> choices, const std::string& help) {
    std::vector<std::string> names;
    std::string shown;
    for (const auto& [text, value] : choices) {
        names.push_back(text);
        if (value == target) shown = text;
    }
    return app
        .add_option_function<std::string>(
            name,
            [&target, choices](const std::string& given) {
                for (const auto& [text, value] : choices)
                    if (text == given) target = value;
            },
            help)
        ->check(CLI::IsMember(names))
        ->default_str(shown);
}

}  // namespace camlift_host
