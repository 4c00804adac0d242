#pragma once
// The short labels of a session's link row, and the artifact id by which
// artifact titles and artifact lists are keyed. Free functions over values;
// any thread.

#include <optional>
#include <string>
#include <string_view>

/// The artifact's id: the last path component of the link without its query.
std::string artifactID(std::string_view link);

/// "!12" when the link's project is `repoName`, else "!12 project".
std::string mergeRequestLabel(std::string_view link, const std::optional<std::string>& repoName);

/// The title cut to 30 characters (with "…"), or "Artifact " and the id's
/// first 8 characters.
std::string artifactLabel(std::string_view link, const std::optional<std::string>& title);
