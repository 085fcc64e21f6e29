// Mutated and truncated scenario documents: every one is either read or
// refused with a read error; none crashes, hangs or escapes with another
// exception. Fixed seed and count, so a failure repeats.
#include "interface/Deserialize.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzMutations.h"
#include "interface/Logging.h"

using namespace Zantic;
using json = nlohmann::json;

namespace {

// Complete scenario plus geometry from which the mutations start. The torque condition names a
// file that is not there; the test swaps in an inline mesh before using the document, since a seed
// that is itself refused would make later refusals say nothing.
const char* const kSeedDocument = R"({
  "type": "LinearElasticity",
  "scenario_name": "seed",
  "boundary_conditions": [
    {"type": "fixed", "boundary": {"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1, 2]]}},
    {"type": "FixedVectorComponent", "boundary": {"positions": [[0, 0, 1], [1, 0, 1], [0, 1, 1]],
     "cells": [[0, 1, 2]]}, "x_value": 0, "units": "mm", "load_case_ids": [0, 1]},
    {"type": "flexible_remote_load", "boundary": {"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
     "cells": [[0, 1, 2]]}, "direction": [0, 0, 1], "force": 10, "axis": [1, 0, 0], "moment": 2,
     "remote_point": [0, 0, 5]},
    {"type": "torque_force", "boundary": "/nonexistent/surface.ply", "origin": [0, 0, 0],
     "axis": [0, 0, 1], "magnitude": 3}
  ],
  "materials": {
    "steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
      "youngs_modulus": 2.1e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
      "tensile_strength": 4e8, "compressive_strength": 4e8,
      "plasticity": {"hardening": "LinearIsotropic", "stresses": [1, 2]}},
    "ortho": {"type": "Orthotropic", "density": 1, "Ex": 1, "Ey": 1, "Ez": 1, "vxy": 0, "vyz": 0,
      "vxz": 0, "Gxy": 1, "Gyz": 1, "Gxz": 1, "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1]},
    "table": {"type": "NonlinearThermal", "density": 1, "specific_heat": 2,
      "thermal_conductivity": [[0, 1], [100, 2]]}
  },
  "metadata": {"units": "m", "resolution": 100, "solver_override": "AMGCL_amg",
    "use_caching": true, "step_output": {"interval": 2}, "tolerance": 1e-6},
  "internal_conditions": [
    {"type": "body_load", "direction": [0, 0, -1], "magnitude": 9.81},
    {"type": "acceleration_field"},
    {"type": "rotational_load", "origin": [0, 0, 0], "axis": [0, 0, 1], "angular_velocity": 1,
     "angular_acceleration": 0}
  ],
  "thermal_scenario": null,
  "geometry": {
    "assembly": [
      {"type": "Component", "component": 0, "instance_id": "a"},
      {"type": "SubAssembly", "id": "s", "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
       "assembly": [{"type": "Component", "component": 0, "instance_id": "b"}]}
    ],
    "components": [{"file": "part.ply", "id": 0, "material": "steel", "geometry_type": "Mesh"}]
  }
})";

// Raw text, inserted without regard to JSON syntax. Some numbers sit just past a limit: 4294967297
// is 2^32 + 1, 18446744073709551616 is 2^64 and -9223372036854775809 is one below the smallest
// 64-bit integer; 1e999 exceeds a double. The last two entries are lone bytes that are not valid
// UTF-8.
const char* const kTokens[] = {
    "null",
    "true",
    "false",
    "0",
    "-1",
    "1.5",
    "1e999",
    "-1e999",
    "4294967297",
    "18446744073709551616",
    "-9223372036854775809",
    "\"\"",
    "\"fixed\"",
    "\"mm\"",
    "\"Component\"",
    "\"SubAssembly\"",
    "\"type\"",
    "\"/\"",
    "\"x.ply\"",
    "[",
    "]",
    "{",
    "}",
    ",",
    ":",
    "\"",
    "\\",
    "[[0,0,0]]",
    "{\"type\":\"Component\"}",
    "\xff",
    "\xc3",
};

const char kStructural[] = "{}[]\",:0123456789-+.eEtfnul \n\\";

// Draws one value uniformly from a pool built on first use. Its strings are valid UTF-8, because
// json's dump throws on others and the test dumps the mutated tree before a reader sees it.
json randomValue(std::mt19937& random) {
  static const std::vector<json> pool = {
      nullptr,
      true,
      false,
      0,
      -1,
      -7.5,
      1e308,
      4294967297u,
      -2147483649LL,
      "",
      "fixed",
      "Isotropic",
      "SubAssembly",
      "/",
      "/nonexistent.ply",
      "mesh.obj",
      json::array(),
      json::object(),
      json::array({1, 2}),
      json::array({json::array({0, 0, 0})}),
      json::array({json::array({0, -1, 2.5})}),
      json::object({{"type", "Component"}}),
      json::object({{"positions", 3}, {"cells", "x"}}),
  };
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

// A textual mutation: truncation, a changed, deleted, repeated or inserted
// span.
std::string mutateText(std::string text, std::mt19937& random) {
  // Both ends of the range can be drawn, so callers pass the last valid index, not a size.
  auto position = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(random); };
  const int rounds = 1 + static_cast<int>(position(3));
  // The empty check comes before size() - 1 is formed, which would wrap around for an empty text;
  // a truncation at 0 gets there.
  for (int round = 0; round < rounds && !text.empty(); ++round) {
    const size_t at = position(text.size() - 1);
    switch (position(4)) {
    case 0: text.resize(at); break;
    // sizeof counts the terminating zero, so - 2 gives the index of the last real character.
    case 1: text[at] = kStructural[position(sizeof kStructural - 2)]; break;
    case 2: text.erase(at, position(40)); break;
    // substr returns a copy, so the inserted span does not alias the text being changed; near the
    // end it is simply shorter.
    case 3: text.insert(at, text.substr(at, position(60))); break;
    default: text.insert(at, kTokens[position(std::size(kTokens) - 1)]); break;
    }
  }
  return text;
}

// A structural mutation: some value replaced, some member removed.
json mutateTree(json document, std::mt19937& random) {
  // Pointers into the by-value copy, valid because nothing in the tree changes until the walk is
  // over. The caller's seed stays as it was.
  std::vector<json*> nodes;
  std::vector<json*> pending{&document};
  while (!pending.empty()) {
    json* node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    if (node->is_structured())
      for (auto& child : *node) pending.push_back(&child);
  }
  // Entry 0 is the document itself and is left out, so the root stays an object. The document
  // needs at least one child, or the range would be empty.
  json& target = *nodes[std::uniform_int_distribution<size_t>(1, nodes.size() - 1)(random)];
  // Members are kept sorted by key, so the one removed is the first by name: for the seed's
  // metadata that is resolution.
  if (target.is_object() && !target.empty() && random() % 2 == 0)
    target.erase(target.begin());
  else
    target = randomValue(random);
  return document;
}

// Read or refused as a read error; anything else fails the test.
void expectReadOrRefused(const std::string& text) {
  try {
    parseScenarioString(text);
  } catch (const ScenarioReadError&) {
  } catch (const std::exception& other) {
    ADD_FAILURE() << "escaped: " << other.what() << "\ndocument: " << text;
  }
  std::istringstream stream(text);
  try {
    parseDescriptors(stream);
  } catch (const ScenarioReadError&) {
  } catch (const std::exception& other) {
    ADD_FAILURE() << "escaped from both parts: " << other.what() << "\ndocument: " << text;
  }
}

TEST(DeserializeFuzz, MutatedDocumentsAreReadOrRefused) {
  fuzz::QuietLog quiet;
  json seed = json::parse(kSeedDocument);
  // The seed must be readable, so that mutations start from a good document.
  seed["boundary_conditions"][3]["boundary"] = seed["boundary_conditions"][0]["boundary"];
  const std::string seed_text = seed.dump(1);
  {
    std::istringstream stream(seed_text);
    ASSERT_NO_THROW(parseDescriptors(stream));
  }
  std::mt19937 random(20240611);
  int read = 0;
  for (int i = 0; i < 1500; ++i) {
    // The three draws of a round share one generator, so adding, removing or reordering a call
    // changes the documents of later rounds.
    const std::string text = mutateText(seed_text, random);
    expectReadOrRefused(text);
    expectReadOrRefused(mutateTree(seed, random).dump());
    try {
      // A fresh mutation, not the document just checked. Counting those that read guards against a
      // reader that refuses everything and would pass the checks above.
      parseScenarioString(mutateTree(seed, random).dump());
      ++read;
    } catch (const ScenarioReadError&) {
    }
    // Stops at the first bad document, so its text is not buried under later failures.
    if (HasFailure()) return;
  }
  // Some structural mutations touch nothing that is read.
  EXPECT_GT(read, 0);
}

} // namespace
