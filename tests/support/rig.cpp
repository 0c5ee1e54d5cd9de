// Test rig: a scratch drive C: and a machine on the virtual clock.
#include "rig.h"

#include <fstream>
#include <random>

#include "platform/bgi_file.h"

namespace testing_rig {

// Rig gives each test a temporary folder as drive C: and a machine that reports to the rig's log:
// a test stages files, passes a body to Run, then reads the log. Nothing here empties the log
// between runs, so a second Run appends to the first one's events and waits.
void EventLog::OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) {
  events.push_back("enter " + std::to_string(driver) + " " + std::to_string(mode) + " " +
                   std::to_string(width) + "x" + std::to_string(height));
}

void EventLog::OnBiosMode(std::uint16_t mode, bool ok) {
  char text[32];
  // Hexadecimal without prefix or padding: mode 0x101 becomes "bios 101 ok", the text tests search
  // for.
  std::snprintf(text, sizeof text, "bios %X %s", mode, ok ? "ok" : "refused");
  events.push_back(text);
}

std::uint64_t EventLog::TotalWaitMs() const {
  std::uint64_t total = 0;
  for (std::uint32_t ms : waits) total += ms;
  return total;
}

Rig::Rig(const std::string& start_dir) {
  std::random_device random;
  // Two random numbers in the name make a clash with another rig's folder unlikely.
  drive_c = std::filesystem::temp_directory_path() /
            ("yulecard-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(drive_c / start_dir);
  machine = std::make_unique<platform::Machine>(host, drive_c, drive_c / start_dir);
  machine->observer = &log;
}

Rig::~Rig() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(drive_c, ignored);
}

void Rig::WriteFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
  const auto path = drive_c / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Rig::RemoveFile(const std::string& relative) {
  std::filesystem::remove(drive_c / relative);
}

void Rig::StageDriver(const std::string& folder) {
  WriteFile(folder + "/SVGA256.BGI", platform::WriteBgiFile(platform::Svga256Driver()));
}

int Rig::Run(const std::function<void()>& body) {
  return platform::RunProgram(*machine, body);
}

}  // namespace testing_rig
