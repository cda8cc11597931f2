// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Building the chains of a set of certificates from their records, against decoding the same
// certificates with d2i_X509 on one thread in the same run; and what a change to one file costs
// once the chains are built, against building them all.
#include "bench_folder.h"

#include "inspect/openssl_ptr.h"
#include "records/certificate_chain.h"
#include "support/cert_builder.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Workload {
    std::vector<std::string> ders;
    std::vector<std::shared_ptr<const CertificateRecord>> records;
    // Another certificate for the file at `changed`: a renewal.
    std::size_t changed = 0;
    std::shared_ptr<const CertificateRecord> renewal;
    // Of the first intermediate (the file at 1), with the same key.
    std::shared_ptr<const CertificateRecord> renewedIntermediate;
};

std::shared_ptr<const CertificateRecord> RecordOf(const std::string& der) {
    FileRecord record = RecordOfBytes(der, FileKind::Certificate);
    if (!record.certificate)
        throw std::runtime_error("not a certificate");
    return std::move(record.certificate);
}

void Add(Workload& workload, std::string der) {
    workload.records.push_back(RecordOf(der));
    workload.ders.push_back(std::move(der));
}

NameList Name(const std::string& commonName) {
    return {Attr("2.5.4.6", "JP"), Attr("2.5.4.10", "Morvel"), Attr("2.5.4.3", commonName)};
}

// Leaves alternate between an RSA-2048 and an EC P-256 key, as a folder's do.
CertBuilder Leaf(std::size_t i) {
    CertBuilder leaf;
    leaf.Key(i % 2 == 0 ? KeyParams::Rsa(2048) : KeyParams::Ec("P-256"))
        .Subject(Name("host" + std::to_string(i) + ".morvel.example"))
        .Serial(static_cast<long long>(1000 + i))
        .San({SanEntry::Dns("host" + std::to_string(i) + ".morvel.example")})
        .KeyIdentifiers();
    return leaf;
}

constexpr std::size_t kIntermediates = 10;

// A root, ten RSA-2048 intermediates it issued, and `leaves` certificates issued by the
// intermediates in turn.
const Workload& IssuedByIntermediates(std::size_t leaves) {
    static std::map<std::size_t, std::unique_ptr<Workload>> made;
    std::unique_ptr<Workload>& workload = made[leaves];
    if (workload)
        return *workload;
    workload = std::make_unique<Workload>();
    const CertAuthority root = CertBuilder()
                                   .Key(KeyParams::Rsa(2048).Instance("root"))
                                   .Subject(Name("Morvel Root"))
                                   .KeyIdentifiers()
                                   .BuildAuthority();
    Add(*workload, CertificateDer(root.cert.get()));
    std::vector<CertAuthority> intermediates;
    const auto intermediate = [&](std::size_t i, long long serial) {
        return CertBuilder()
            .Key(KeyParams::Rsa(2048).Instance("ca" + std::to_string(i)))
            .Subject(Name("Morvel CA " + std::to_string(i)))
            .SignedBy(root)
            .Serial(serial)
            .KeyIdentifiers()
            .BuildAuthority();
    };
    for (std::size_t i = 0; i < kIntermediates; ++i) {
        intermediates.push_back(intermediate(i, static_cast<long long>(10 + i)));
        Add(*workload, CertificateDer(intermediates.back().cert.get()));
    }
    workload->renewedIntermediate = RecordOf(CertificateDer(intermediate(0, 777).cert.get()));
    for (std::size_t i = 0; i < leaves; ++i)
        Add(*workload, Leaf(i).SignedBy(intermediates[i % kIntermediates]).BuildDer());
    workload->changed = workload->ders.size() - 1;
    workload->renewal = RecordOf(Leaf(leaves - 1)
                                     .SignedBy(intermediates[(leaves - 1) % kIntermediates])
                                     .Serial(999999)
                                     .BuildDer());
    return *workload;
}

// `count` certificates that are their own issuers, as NEW makes them.
const Workload& SelfSigned(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<Workload>> made;
    std::unique_ptr<Workload>& workload = made[count];
    if (workload)
        return *workload;
    workload = std::make_unique<Workload>();
    for (std::size_t i = 0; i < count; ++i)
        Add(*workload, Leaf(i).BuildDer());
    workload->changed = count - 1;
    workload->renewal = RecordOf(Leaf(count - 1).Serial(999999).BuildDer());
    return *workload;
}

// The reference: every certificate decoded with d2i_X509 on one thread. Returns how many
// decoded, so that nothing can be optimised away.
std::size_t DecodeEach(const std::vector<std::string>& ders) {
    std::size_t decoded = 0;
    for (const std::string& der : ders) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        const UniqueX509 certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        decoded += certificate != nullptr;
    }
    return decoded;
}

// An empty trust store: the figures do not depend on the machine's.
std::shared_ptr<TrustStore> NoTrustStore() {
    return std::make_shared<TrustStore>(TrustStoreLocations{});
}

void PutAll(CertificateChains& chains, const Workload& workload) {
    for (std::size_t i = 0; i < workload.records.size(); ++i)
        chains.Put(i, "file" + std::to_string(i) + ".crt", workload.records[i]);
}

void SetCounters(benchmark::State& state, const CertificateChains& chains, std::size_t updates) {
    const ChainCounters counters = chains.Counters();
    const double runs = static_cast<double>(updates);
    state.counters["chains_built"] = static_cast<double>(counters.chainsBuilt) / runs;
    state.counters["signature_checks"] = static_cast<double>(counters.signatureChecks) / runs;
    state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}

// Every chain of a new set, from the records to the published chains.
void ChainBuild(benchmark::State& state, const Workload& workload) {
    double build = 0, reference = 0;
    std::unique_ptr<CertificateChains> last;
    for (auto _ : state) {
        auto chains = std::make_unique<CertificateChains>(NoTrustStore());
        const double seconds = Seconds([&] {
            PutAll(*chains, workload);
            benchmark::DoNotOptimize(chains->Update());
        });
        build += seconds;
        state.SetIterationTime(seconds);
        reference += Seconds([&] { benchmark::DoNotOptimize(DecodeEach(workload.ders)); });
        last = std::move(chains);
    }
    ReportAgainst(state, "d2i", build, reference);
    SetCounters(state, *last, 1);
    state.counters["certificates"] = static_cast<double>(workload.records.size());
}

// One file changed (a certificate renewed, then back again) in a set whose chains are built,
// against building them all.
void ChainChange(benchmark::State& state, const Workload& workload, std::size_t file,
                 std::shared_ptr<const CertificateRecord> renewal) {
    CertificateChains chains(NoTrustStore());
    PutAll(chains, workload);
    const double full = Seconds([&] { chains.Update(); });
    const ChainCounters before = chains.Counters();
    double change = 0;
    bool renewed = false;
    for (auto _ : state) {
        renewed = !renewed;
        const double seconds = Seconds([&] {
            chains.Put(file, "renewed.crt", renewed ? renewal : workload.records[file]);
            benchmark::DoNotOptimize(chains.Update());
        });
        change += seconds;
        state.SetIterationTime(seconds);
    }
    ReportAgainst(state, "full_build", change, full * static_cast<double>(state.iterations()));
    const ChainCounters after = chains.Counters();
    const double runs = static_cast<double>(state.iterations());
    state.counters["chains_built"] =
        static_cast<double>(after.chainsBuilt - before.chainsBuilt) / runs;
    state.counters["signature_checks"] =
        static_cast<double>(after.signatureChecks - before.signatureChecks) / runs;
}

void BM_ChainBuildIssued(benchmark::State& state) {
    ChainBuild(state, IssuedByIntermediates(static_cast<std::size_t>(state.range(0))));
}

void BM_ChainBuildSelfSigned(benchmark::State& state) {
    ChainBuild(state, SelfSigned(static_cast<std::size_t>(state.range(0))));
}

// A leaf renewed: its own chain alone.
void BM_ChainChangeLeaf(benchmark::State& state) {
    const Workload& workload = IssuedByIntermediates(static_cast<std::size_t>(state.range(0)));
    ChainChange(state, workload, workload.changed, workload.renewal);
}

// An intermediate renewed with the same key: it and the thousand certificates it issued, whose
// signatures are known already.
void BM_ChainChangeIntermediate(benchmark::State& state) {
    const Workload& workload = IssuedByIntermediates(static_cast<std::size_t>(state.range(0)));
    ChainChange(state, workload, 1, workload.renewedIntermediate);
}

} // namespace

BENCHMARK(BM_ChainBuildIssued)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainBuildSelfSigned)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainChangeLeaf)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainChangeIntermediate)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
