// Helpers of the settings storage shared by its sources; not for its users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace storage {

// Value syntax.
std::wstring EscapeValue(const std::wstring& text);
std::wstring UnescapeValue(const std::wstring& text);
std::wstring FormatNumber(uint32_t value);
// The number form of a text whose quotation marks and escapes are already gone.
std::optional<uint32_t> ParseNumber(const std::wstring& text);
std::wstring FormatBytes(const std::vector<uint8_t>& bytes);
// Appends what the byte form of `raw` yields; false when it holds no "hex:".
bool ParseBytes(const std::wstring& raw, std::vector<uint8_t>& bytes);

// Files, sections and profile reads.
// `name` beside the executable unless it is absolute; empty when that path
// cannot be had or does not fit.
std::wstring ResolveIniPath(const wchar_t* name);
std::wstring JoinKeyPath(const std::wstring& section, const std::wstring& name);
bool EnumSectionNames(const std::wstring& file, std::vector<std::wstring>& names);
bool FindMatchingSections(const std::wstring& file, const std::wstring& keyPath,
                          std::vector<std::wstring>& names);
bool SectionExists(const std::wstring& file, const std::wstring& keyPath);
std::wstring ReadProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText,
                               const wchar_t* file);

}  // namespace storage
