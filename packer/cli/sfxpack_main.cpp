// sfxpack: makes, lists and tests self-extracting files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace {

constexpr const char* kVersion = "1.0.0";

const char* const kHelp =
    "usage: sfxpack create -o OUTPUT [OPTION...] INPUT...\n"
    "       sfxpack list FILE\n"
    "       sfxpack test [-q] FILE\n"
    "       sfxpack extract [-r] [--lower] [--keep-damaged] [--name-map MAP] FILE [DEST]\n"
    "                       [PATTERN...]\n"
    "       sfxpack --help | --version\n"
    "\n"
    "create  packs every file below the INPUT files and folders into a self-extracting file.\n"
    "        A file goes into the archive's root; a folder gives its contents to the root and\n"
    "        its subfolders become folders of the archive. Names are folded to upper case and\n"
    "        must be DOS 8.3 names; the archive holds only these names.\n"
    "        Files over 8,421,120 bytes (256 chunks) cannot be compressed in this format and\n"
    "        are stored uncompressed, with a line for each.\n"
    "  -o OUTPUT      the self-extracting file to write; - writes it to standard output\n"
    "                 (not to a terminal)\n"
    "  --stub STUB    the stub: host (default: selfextract beside sfxpack), dos (SELFEXT.EXE,\n"
    "                 the real-mode stub, from the build tree or share/selfextract/), or a path\n"
    "  --level N, -N  0 stores, 1 to 9 compress harder and slower (default 9)\n"
    "  --force        replace OUTPUT (and the name map) if it exists\n"
    "  --mangle       give names that are no DOS 8.3 names unique short names instead of\n"
    "                 refusing them, with a line for each\n"
    "  --name-map FILE  write ORIGINAL<TAB>STORED for every file to FILE (- is standard\n"
    "                 output); names with a TAB or line feed are refused\n"
    "  --links=RULE   a symbolic link that leads out of its input folder, nowhere, or back\n"
    "                 into a folder that holds it: refuse stops (the default), skip leaves it\n"
    "                 out with a line, follow packs what it leads to; links inside are followed\n"
    "  -q, --quiet    print nothing but errors\n"
    "list    shows every folder and file with method, sizes, ratio and CRCs, then the totals\n"
    "test    decodes every file and checks both CRCs and every limit; exit status 1 on a fault\n"
    "        (-q: no line when all is sound)\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "sfxpack: %s\n(sfxpack --help shows the usage)\n",
               sfx::printable(message).c_str());
  return 2;
}

int create(const std::vector<std::string>& args) {
  sfx::CreateOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= args.size()) throw sfx::PackError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (a == "-o" || a == "--output") {
      options.output = value("-o");
    } else if (a == "--stub") {
      options.stub = value("--stub");
    } else if (a == "--level") {
      std::string level = value("--level");
      if (level.size() != 1 || level[0] < '0' || level[0] > '9')
        throw sfx::PackError("--level takes 0 to 9, not '" + level + "'");
      options.level = level[0] - '0';
    } else if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9') {
      options.level = a[1] - '0';
    } else if (a == "--force" || a == "-f") {
      options.force = true;
    } else if (a == "--mangle") {
      options.mangle = true;
    } else if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (a == "--name-map") {
      options.name_map = value("--name-map");
      if (options.name_map.empty()) throw sfx::PackError("--name-map needs a file name");
    } else if (a == "--links" || a.starts_with("--links=")) {
      std::string rule = a == "--links" ? value("--links") : a.substr(8);
      if (rule == "refuse")
        options.links = sfx::LinkRule::kRefuse;
      else if (rule == "skip")
        options.links = sfx::LinkRule::kSkip;
      else if (rule == "follow")
        options.links = sfx::LinkRule::kFollow;
      else
        throw sfx::PackError("--links takes follow, skip or refuse, not '" + rule + "'");
    } else if (a == "--") {
      options.inputs.insert(options.inputs.end(), args.begin() + i + 1, args.end());
      break;
    } else if (!a.empty() && a[0] == '-') {
      throw sfx::PackError("unknown option " + a);
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.output.empty()) throw sfx::PackError("create needs -o OUTPUT");
  if (options.inputs.empty()) throw sfx::PackError("create needs at least one INPUT");
  return sfx::run_create(options);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    std::fputs(sfx::kExtractHelp, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("sfxpack %s\n", kVersion);
    return 0;
  }
  try {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "create") {
      try {
        return create(rest);
      } catch (const sfx::PackError& e) {
        std::string what = e.what();
        if (what.find("needs") != std::string::npos || what.find("unknown option") == 0 ||
            what.find("--level") == 0 || what.find("--links") == 0)
          return usage_error(what);
        throw;
      }
    }
    if (command == "extract") {
      sfx::ExtractOptions options;
      try {
        options = sfx::parse_extract_options(rest);
      } catch (const sfx::PackError& e) {
        return usage_error(e.what());
      }
      return sfx::run_extract(options);
    }
    if (command == "list" || command == "test") {
      bool quiet = false;
      if (command == "test")
        quiet =
            std::erase_if(rest, [](const std::string& a) { return a == "-q" || a == "--quiet"; });
      if (rest.size() != 1) return usage_error(command + " takes one FILE");
      return command == "list" ? sfx::run_list(rest[0]) : sfx::run_test(rest[0], quiet);
    }
    return usage_error("unknown command " + command);
  } catch (const sfx::PackError& e) {
    for (const std::string& line : e.details())
      std::fprintf(stderr, "sfxpack: %s\n", sfx::printable(line).c_str());
    std::fprintf(stderr, "sfxpack: %s\n", sfx::printable(e.what()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sfxpack: %s\n", sfx::printable(e.what()).c_str());
    return 1;
  }
}
