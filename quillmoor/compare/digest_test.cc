/*
 * Tests SHA-256 against the FIPS 180-2 examples and checks that lines_sha256 frames each line with
 * a line feed. It also pins the exact bytes DigestManifest::finish writes, reads a manifest back
 * through read_digest, and checks which malformed lines read_digest rejects with which message.
 */
#include "quillmoor/compare/digest.h"

#include <gtest/gtest.h>

#include "quillmoor/compare/sha256.h"

namespace quillmoor::compare {
namespace {

TEST(Sha256Test, KnownTextsWholeAndInPieces) {
  // FIPS 180-2 examples.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding the input in pieces, including an empty piece, must give the same digest as feeding it
  // whole.
  EXPECT_EQ(Sha256().update("a").update("").update("bc").hex_digest(), sha256_hex("abc"));
  // A landblock's lines hash as the file that holds them: each with its line feed.
  const std::vector<std::string> lines = {"{\"a\":1}", "", "{\"b\":2}"};
  // Three lines give three line feeds; the empty middle line still adds its own "\n".
  EXPECT_EQ(lines_sha256(lines), sha256_hex("{\"a\":1}\n\n{\"b\":2}\n"));
  // No lines hash as no bytes at all, the same as an empty file.
  EXPECT_EQ(lines_sha256({}), sha256_hex(""));
}

TEST(DigestTest, ManifestHashesWhatOutWritesAndEndsWithTheRun) {
  DigestManifest manifest;
  manifest.add(0xA9B4, std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"});
  // This landblock has no lines, so the manifest records "lines":0 and the hash of the empty
  // string.
  manifest.add(0x0001, std::vector<std::string>{});  // an empty landblock: the hash of no bytes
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
  // The quotes inside this value test JSON escaping; the expected text below shows them as \".
  p.glibc_tunables = "glibc.cpu.hwcaps=-FMA \"x\"";
  // No stages were passed to add, so the expected landblock lines carry no "stages" member and are
  // exactly what the run hash saw.
  const std::string landblocks = "{\"landblock\":\"0xA9B4\",\"lines\":2,\"sha256\":\"" +
                                 sha256_hex("{\"a\":1}\n{\"b\":2}\n") +
                                 "\"}\n"
                                 "{\"landblock\":\"0x0001\",\"lines\":0,\"sha256\":\"" +
                                 sha256_hex("") + "\"}\n";
  // run_sha256 must equal the SHA-256 of the landblock lines above. "lines" is 2 + 0.
  // flt_eval_method is never set on p, so the expected 0 relies on Provenance's default value.
  EXPECT_EQ(manifest.finish(run, p),
            landblocks + "{\"landblocks\":2,\"lines\":2,\"run_sha256\":\"" + sha256_hex(landblocks) +
                "\",\"format\":\"exact\",\"heights\":\"triangle-plane\",\"compiler\":\"g++ 12.2.0\","
                "\"target\":\"x86_64\",\"build_type\":\"Release\",\"optimisation\":\"-O3\",\"march\":\"default\","
                "\"flt_eval_method\":0,\"libc\":\"glibc 2.36\",\"cpu_fma\":\"yes\",\"cpu_avx2\":\"yes\","
                "\"cpu_avx512f\":\"no\",\"glibc_tunables\":\"glibc.cpu.hwcaps=-FMA \\\"x\\\"\",\"threads\":2,"
                "\"bake_order\":\"reverse\",\"portal_bytes\":10,\"cell_bytes\":20}\n");
}

TEST(DigestTest, ReadsBackWhatTheManifestWrites) {
  DigestManifest manifest;
  const std::vector<std::string> lines = {"{\"a\":1}", "{\"b\":2}"};
  manifest.add(0xA9B4, lines);
  manifest.add(0x0001, std::vector<std::string>{});
  DigestRun run;
  run.format = "exact";
  run.heights = "bilinear-with-slope";
  run.threads = 3;
  run.bake_order = "shuffle:7";
  run.cell_bytes = 1014274704;
  // current_provenance supplies this build's real values; only glibc_tunables is replaced, with
  // quotes, a backslash and a line feed, to test escaping.
  Provenance p = current_provenance();
  p.glibc_tunables = "a \"quoted\" \\ value\n";  // escapes survive
  const std::string text = manifest.finish(run, p);
  // The first line of the manifest is a landblock line, and is_digest_line must accept it.
  EXPECT_TRUE(is_digest_line(text.substr(0, text.find('\n'))));
  auto read = read_digest(text);
  ASSERT_TRUE(read.ok()) << common::render_report(read.error());
  ASSERT_EQ(read->landblocks.size(), 2u);
  EXPECT_EQ(read->landblocks.at(0xA9B4).lines, 2u);
  EXPECT_EQ(read->landblocks.at(0xA9B4).sha256, lines_sha256(lines));
  EXPECT_EQ(read->landblocks.at(0x0001).lines, 0u);
  EXPECT_EQ(read->landblocks.at(0x0001).sha256, sha256_hex(""));
  EXPECT_EQ(read->total("landblocks"), "2");
  EXPECT_EQ(read->total("lines"), "2");
  // text.size() - 2 skips the final line feed, so rfind finds the line feed that ends the last
  // landblock line. The prefix up to and including it is the stage-free landblock lines, which is
  // what run_sha256 covers.
  EXPECT_EQ(read->total("run_sha256"), sha256_hex(text.substr(0, text.rfind('\n', text.size() - 2) + 1)));
  EXPECT_EQ(read->total("format"), "exact");
  EXPECT_EQ(read->total("heights"), "bilinear-with-slope");
  EXPECT_EQ(read->total("threads"), "3");
  EXPECT_EQ(read->total("bake_order"), "shuffle:7");
  EXPECT_EQ(read->total("cell_bytes"), "1014274704");
  EXPECT_EQ(read->total("glibc_tunables"), p.glibc_tunables);
  EXPECT_EQ(read->total("compiler"), p.compiler);
  // finish writes twenty members, and read_digest must keep every one of them.
  EXPECT_EQ(read->totals.size(), 20u);
}

TEST(DigestTest, LinesThatAreNoDigest) {
  const std::string landblock = "{\"landblock\":\"0xA9B4\",\"lines\":2,\"sha256\":\"ab\"}\n";
  const std::string totals = "{\"landblocks\":1,\"lines\":2,\"run_sha256\":\"cd\"}\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {landblock, "the digest has no totals line"},
      {"\n" + landblock + "{\"landblock\":\"0xA9B\",\"lines\":2,\"sha256\":\"ab\"}\n" + totals,
       "not a digest line at line 3"},
      {landblock + "{\"landblock\":\"0xA9B5\",\"lines\":-2,\"sha256\":\"ab\"}\n" + totals,
       "not a digest line at line 2"},
      {landblock + "{\"landblock\":\"0xA9B5\",\"lines\":2}\n" + totals, "not a digest line at line 2"},
      {landblock + "{\"lines\":2}\n" + totals, "not a digest line at line 2"},
      {landblock + "not json\n" + totals, "not a digest line at line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_digest(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().headline(), c.message);
  }
  // The same two lines alone read back without error; the sha256 strings "ab" and "cd" are taken
  // as they are, not checked for length.
  EXPECT_TRUE(read_digest(landblock + totals).ok());
  // A placement line has neither sha256 nor run_sha256, so it is not a digest line.
  EXPECT_FALSE(is_digest_line("{\"obj_id\":\"0x01000001\",\"x\":1}"));
}

}  // namespace
}  // namespace quillmoor::compare
