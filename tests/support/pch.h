// Precompiled for every test program: the heavy headers nearly all include.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
