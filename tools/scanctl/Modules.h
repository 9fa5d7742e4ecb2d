// Paths of modules and why one does not load (the host library's texts, quorvel_host.h).
#pragma once

#include <string>

#include "quorvel_host.h"

namespace scanctl {

using tq::quorvel::host::LoadFailure;
using tq::quorvel::host::SystemError;

// The full path of `path`, resolved against the current folder.
std::wstring FullPath(const std::wstring& path);
std::string Narrow(const std::wstring& text);

}  // namespace scanctl
