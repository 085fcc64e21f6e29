// zantic_vdb_check: reads a .vdb file the way the library does, in a process
// of its own, so that a corrupted file that crashes OpenVDB or makes it
// allocate without bound ends this process instead of the caller's.
//
//   zantic_vdb_check <file.vdb> <copy.vdb> <memory limit in bytes>
//
// Writes the file's first grid again to <copy.vdb> without compression, so
// that the caller reads only what OpenVDB itself wrote, then makes the level
// set from it as the library will. Standard output: a first line "more" when
// the file holds other grids (else empty), then the reason of a failure.
// Exit status 0 when the file reads; 1 when the level-set checks refuse it;
// 5 when OpenVDB does; 3 when it needs more memory than allowed; 4 when the copy cannot
// be written; a signal when OpenVDB crashes on it.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

#include "geometry/VDBGridFile.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stdout,
                 "\nusage: zantic_vdb_check <file.vdb> <copy.vdb> <memory limit in bytes>\n");
    return 2;
  }
  // A file-size limit inherited from the caller fails the copy with a
  // message instead of ending this process.
  std::signal(SIGXFSZ, SIG_IGN);
  const unsigned long long memory = std::strtoull(argv[3], nullptr, 10);
  // One malloc arena for all threads: each further arena reserves 64 MB of
  // address space, and OpenVDB's reading threads, when they contend (a busy
  // machine), made a sound small file fail the limit.
  mallopt(M_ARENA_MAX, 1);
  if (memory > 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(memory);
    setrlimit(RLIMIT_AS, &limit);
  }
  try {
    bool more_grids = false;
    openvdb::GridBase::Ptr base = vdb_file::readFirstGrid(argv[1], more_grids);
    std::fprintf(stdout, "%s\n", more_grids ? "more" : "");
    std::fflush(stdout);
    {
      std::ofstream copy(argv[2], std::ios::binary | std::ios::trunc);
      vdb_file::writeGrids(copy, openvdb::GridCPtrVec{base}, openvdb::io::COMPRESS_ACTIVE_MASK);
      copy.close();
      if (!copy) {
        std::fprintf(stdout, "could not write the checked copy %s\n", argv[2]);
        return 4;
      }
    }
    vdb_file::toLevelSet(base);
  } catch (const std::bad_alloc&) {
    std::fprintf(stdout, "\nreading it needs more memory than the %llu bytes allowed\n", memory);
    return 3;
  } catch (const vdb_file::Refusal& e) {
    std::fprintf(stdout, "\n%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "\n%s\n", e.what());
    return 5;
  }
  return 0;
}
