/*
 * Checks sha256_hex against two fixed texts. It also checks that a manifest of two landblocks, one
 * of them empty, produces exactly the expected text, including the totals line's field order and
 * JSON escaping.
 */
#include "apps/bake_tool/digest.h"

#include <gtest/gtest.h>

namespace quillmoor::bake_tool {
namespace {

TEST(DigestTest, Sha256OfKnownTexts) {
  // FIPS 180-2 examples.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DigestTest, ManifestHashesWhatOutWritesAndEndsWithTheRun) {
  DigestManifest manifest;
  manifest.add(0xA9B4, {"{\"a\":1}", "{\"b\":2}"});
  manifest.add(0x0001, {});  // an empty landblock: the hash of no bytes
  DigestRun run;
  run.format = "exact";
  run.heights = "triangle-plane";
  run.threads = 2;
  run.bake_order = "reverse";
  run.portal_bytes = 10;
  run.cell_bytes = 20;
  Provenance p;
  p.compiler = "g++ 12.2.0";
  p.target = "x86_64";
  p.build_type = "Release";
  p.optimisation = "-O3";
  p.march = "default";
  p.libc = "glibc 2.36";
  p.cpu_fma = p.cpu_avx2 = "yes";
  p.cpu_avx512f = "no";
  // The double quotes here must come out escaped as \" in the expected text.
  p.glibc_tunables = "glibc.cpu.hwcaps=-FMA \"x\"";
  // The expected hashes are computed with sha256_hex itself, so this test checks what gets hashed
  // and how the manifest is laid out, not the digest values.
  const std::string landblocks = "{\"landblock\":\"0xA9B4\",\"lines\":2,\"sha256\":\"" +
                                 sha256_hex("{\"a\":1}\n{\"b\":2}\n") +
                                 "\"}\n"
                                 "{\"landblock\":\"0x0001\",\"lines\":0,\"sha256\":\"" +
                                 sha256_hex("") + "\"}\n";
  EXPECT_EQ(manifest.finish(run, p),
            landblocks + "{\"landblocks\":2,\"lines\":2,\"run_sha256\":\"" + sha256_hex(landblocks) +
                "\",\"format\":\"exact\",\"heights\":\"triangle-plane\",\"compiler\":\"g++ 12.2.0\","
                "\"target\":\"x86_64\",\"build_type\":\"Release\",\"optimisation\":\"-O3\",\"march\":\"default\","
                "\"flt_eval_method\":0,\"libc\":\"glibc 2.36\",\"cpu_fma\":\"yes\",\"cpu_avx2\":\"yes\","
                "\"cpu_avx512f\":\"no\",\"glibc_tunables\":\"glibc.cpu.hwcaps=-FMA \\\"x\\\"\",\"threads\":2,"
                "\"bake_order\":\"reverse\",\"portal_bytes\":10,\"cell_bytes\":20}\n");
}

}  // namespace
}  // namespace quillmoor::bake_tool
