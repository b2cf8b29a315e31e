// A GoogleTest suite that shares one real service among its tests: started
// before the first, stopped after the last. A suite that needs other start
// options declares its own static `opzioni_servizio()`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "tests/supporto/prova.h"

namespace velisca::prova {

template <class Suite>
class ConServizio : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servizio_ = std::make_unique<ServizioDiProva>(Suite::opzioni_servizio()); }
    static void TearDownTestSuite() { servizio_.reset(); }
    static OpzioniServizio opzioni_servizio() { return {}; }

    static const ServizioDiProva& s() { return *servizio_; }

    // The archive emptied of map files.
    static void svuota_archivio() {
        for (const auto& p : file_mappa(s().archivio())) std::filesystem::remove(p);
    }
    // The personal lists gone.
    static void togli_liste() {
        std::error_code ec;
        std::filesystem::remove(s().programma() / "config.json", ec);
    }

private:
    inline static std::unique_ptr<ServizioDiProva> servizio_;
};

}  // namespace velisca::prova
