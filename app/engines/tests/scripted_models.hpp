// A model store in a temporary folder with a scripted runner behind the worker: each pair installed as
// the installer leaves it, each load recorded, each text translated by a rule the test chooses.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "engines/offline_mt/offline_worker.hpp"

namespace pln::testing {

struct ScriptedRunner {
  std::mutex m;
  std::vector<std::string> loads;  // the pair folder of each load, in order
  std::vector<PairFiles> files;
  std::map<std::string, std::string> failing;  // pair folder → the load's error
  // pair folder, text → translation; by default "<pair>(<text>)"
  std::function<std::string(const std::string&, std::string_view)> rule =
      [](const std::string& pair, std::string_view text) { return pair + "(" + std::string(text) + ")"; };

  std::vector<std::string> loaded() {
    std::lock_guard l(m);
    return loads;
  }
};

class ScriptedStore {
 public:
  ScriptedStore() : root_(dir_ / "offline-mt"), runner_(std::make_shared<ScriptedRunner>()) {
    std::filesystem::create_directories(root_);
  }

  const std::filesystem::path& root() const { return root_; }
  // The folder that holds the store.
  const std::filesystem::path& outside() const { return dir_.path(); }
  ScriptedRunner& runner() { return *runner_; }

  // A pair folder with VERSION and the given files.
  void install(const std::string& pair, const std::vector<std::string>& files = {"model.x.bin", "vocab.x.spm"}) {
    std::filesystem::create_directories(root_ / pair);
    fixtures::write_file(root_ / pair / "VERSION", "3.0");
    for (const auto& name : files) fixtures::write_file(root_ / pair / name, "bytes of " + name);
  }

  WorkerSetup setup() {
    auto runner = runner_;
    const auto root = root_;
    return WorkerSetup{
        .load = [runner](const PairFiles& files) -> Result<OfflineModel> {
          const std::string pair = files.model.parent_path().filename().string();
          std::lock_guard l(runner->m);
          runner->loads.push_back(pair);
          runner->files.push_back(files);
          if (auto it = runner->failing.find(pair); it != runner->failing.end()) return fail(it->second);
          return OfflineModel([runner, pair](std::span<const std::string> texts) {
            std::vector<std::string> out;
            for (const auto& text : texts) out.push_back(runner->rule(pair, text));
            return out;
          });
        },
        .root = [root] { return std::optional(root); },
    };
  }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::shared_ptr<ScriptedRunner> runner_;
};

}  // namespace pln::testing
