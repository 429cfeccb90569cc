// The object cache: copies in and out, keys, the searches and their
// failures, the object's Update and Remove, and the lock shared by compound
// steps on several threads.

#include "QZCache/CQZCache.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cryptolib/vqcrypto_init.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/tests/QZCacheTestKit.h"

namespace {

using qzcachekit::Note;

class Cache : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qzcachekit::PrepareProcess(); }
    CQZCache cache{nullptr};

    long long Add(std::string name, std::string text = "t") {
        Note note(&cache, std::move(name), std::move(text));
        cache.AddObject(note, false);
        return note.GetKey();
    }
    size_t Count() { return cache.FindObjects("*", CQZOMObjectBase::Type, false).size(); }
};

template <class E>
std::string MessageOf(std::function<void()> const& call) {
    try {
        call();
    } catch (E const& e) {
        return e.GetMessage();
    }
    return "no exception";
}

// A fresh process hands out 0 and 1, and the caller's object learns its key.
TEST(KeyGenerator, DISABLED_FreshProcessChild) {
    qzcachekit::PrepareProcess();
    CQZCache cache(nullptr);
    Note first(&cache, "a", "1");
    Note second(&cache, "b", "2");
    cache.AddObject(first, false);
    cache.AddObject(second, false);
    EXPECT_EQ(first.GetKey(), 0);
    EXPECT_EQ(second.GetKey(), 1);
    EXPECT_EQ(cache.RetrieveObject(0, false)->GetKey(), 0);
}

TEST(KeyGenerator, FreshProcessStartsAtZero) {
    EXPECT_EQ(qzcachekit::RunInNewProcess("KeyGenerator.DISABLED_FreshProcessChild", {}), 0);
    // A child run whose filter names no test is no pass.
    EXPECT_EQ(qzcachekit::RunInNewProcess("KeyGenerator.DISABLED_NoSuchChild", {}),
              qzcachekit::kNoTestRan);
}

TEST(KeyGenerator, SetLastKeyNeverLowers) {
    CQZUniqueKeyGenerator* keys = CQZUniqueKeyGenerator::GetInstance();
    long long const now = keys->GetLastKey();
    keys->SetLastKey(now - 1);
    EXPECT_EQ(keys->GetLastKey(), now);
    keys->SetLastKey(now + 10);
    EXPECT_EQ(keys->GetNextKey(), now + 10);
    EXPECT_EQ(keys->GetLastKey(), now + 11);
}

TEST_F(Cache, CopiesGoInAndComeOut) {
    Note note(&cache, "db", "old");
    cache.AddObject(note, false);
    note.text = "changed only here";
    auto out = cache.RetrieveObject(note.GetKey(), false);
    auto& copy = dynamic_cast<Note&>(*out);
    EXPECT_EQ(copy.text, "old");
    EXPECT_EQ(copy.GetCache(), &cache);
    copy.text = "changed in the copy";
    EXPECT_EQ(dynamic_cast<Note&>(*cache.RetrieveObject(note.GetKey(), false)).text, "old");
    copy.Update();
    EXPECT_EQ(dynamic_cast<Note&>(*cache.RetrieveObject(note.GetKey(), false)).text,
              "changed in the copy");
    out.reset();
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Cache, KeysAreNeverHandedOutTwice) {
    long long const a = Add("a");
    long long const b = Add("a");  // same content: AddObject does not look for equals
    EXPECT_EQ(b, a + 1);
    cache.RemoveObject(b, false);
    long long const c = Add("c");
    EXPECT_GT(c, b);
    EXPECT_EQ(Count(), 2u);
}

TEST_F(Cache, AnObjectWithAKeyReplacesThatEntry) {
    long long const key = Add("a", "1");
    Note again(&cache, "other", "2");
    again.SetKey(key);
    cache.AddObject(again, false);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(dynamic_cast<Note&>(*cache.RetrieveObject(key, false)).text, "2");
    Note placed(&cache, "x", "3");
    placed.SetKey(key + 1000);
    cache.AddObject(placed, false);
    EXPECT_EQ(placed.GetKey(), key + 1000);
}

TEST_F(Cache, MissingKeysAndSearchesFail) {
    EXPECT_EQ(MessageOf<CacheObjectDoesntExistException>([&] { cache.RetrieveObject(5, false); }),
              "KWDCH002E Object with key 5 doesn't exist in the cache.\n");
    EXPECT_EQ(MessageOf<CacheObjectDoesntExistException>([&] { cache.RemoveObject(5, false); }),
              "KWDCH002E Object with key 5 doesn't exist in the cache.\n");
    EXPECT_EQ(MessageOf<CacheNoObjectsFoundException>(
                  [&] { cache.FindObject("name=a", Note::Type, false); }),
              "KWDCH005I No objects were found.\n");
    Add("a");
    Add("A");
    EXPECT_EQ(MessageOf<CacheTooManyObjectsException>(
                  [&] { cache.FindObject("name=a", Note::Type, false); }),
              "KWDCH003E Multiple objects answered the search criteria.\n");
    EXPECT_TRUE(cache.FindObjects("name=b", Note::Type, false).empty());
    // A matcher's failure passes through the search.
    EXPECT_THROW(cache.FindObjects("bad", Note::Type, false), OMQueryNotValidException);
}

TEST_F(Cache, TypeMinusOneMeansEveryTypeOnlyInCriteriaSearches) {
    Add("a");
    EXPECT_EQ(cache.FindObjects("*", CQZOMObjectBase::Type, false).size(), 1u);
    EXPECT_NE(cache.FindObject("name=a", CQZOMObjectBase::Type, false), nullptr);
    EXPECT_TRUE(cache.FindObjectsByType(CQZOMObjectBase::Type, false).empty());
    EXPECT_EQ(cache.FindObjectsByType(Note::Type, false).size(), 1u);
    EXPECT_FALSE(cache.ObjectExists("*", CQZOMObjectBase::Type, false));
    EXPECT_TRUE(cache.ObjectExists("name=A", Note::Type, false));
    EXPECT_TRUE(cache.FindObjects("*", 8, false).empty());
}

TEST_F(Cache, FindByIdentifierIgnoresCaseAndKeepsToTheType) {
    long long const key = Add("Prod");
    auto found = cache.FindObjectByIdentifier("pROD", Note::Type, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetKey(), key);
    EXPECT_EQ(found->GetCache(), &cache);
    EXPECT_EQ(cache.FindObjectByIdentifier("Prod", 8, false), nullptr);
    EXPECT_EQ(cache.FindObjectByIdentifier("other", Note::Type, false), nullptr);
}

TEST_F(Cache, UpdateFindsTheStoredObjectByIdentifier) {
    long long const key = Add("Prod", "1");
    Note fresh(&cache, "PROD", "2");  // no key, same identifier in other letters
    fresh.Update();
    EXPECT_EQ(fresh.GetKey(), key);
    EXPECT_EQ(Count(), 1u);
    fresh.Update();
    EXPECT_EQ(fresh.GetKey(), key);
    // Removed meanwhile: stored again under a new key.
    cache.RemoveObject(key, false);
    fresh.Update();
    EXPECT_NE(fresh.GetKey(), key);
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Cache, UpdateAndRemoveWithoutCacheFail) {
    Note loose(nullptr, "a", "b");
    EXPECT_THROW(loose.Update(), CacheInternalErrorException);
    EXPECT_THROW(loose.Remove(), CacheInternalErrorException);
    Note kept(&cache, "a", "b");
    EXPECT_THROW(kept.Remove(), CacheObjectDoesntExistException);  // key -1
    EXPECT_EQ(kept.GetKey(), -1);
}

TEST_F(Cache, AnObjectWhoseRecordWouldBeRefusedIsNotCached) {
    Note note(&cache, "a", std::string("x\x1FIsProxyApp=True"));
    EXPECT_THROW(cache.AddObject(note, false), OMSerializeDataException);
    Note other(&cache, "b", std::string("x\x1E", 2));
    EXPECT_THROW(other.Update(), OMSerializeDataException);
    EXPECT_EQ(Count(), 0u);
    // The lock was given back.
    Add("c");
}

TEST_F(Cache, TypedAccessNarrowsAndRefusesAKeyOfAnotherType) {
    long long const key = Add("a");
    EXPECT_EQ(Note::GetFromCache(&cache, key)->name, "a");
    EXPECT_EQ(Note::GetFromCache(&cache, "name=A")->GetKey(), key);
    auto map = Note::GetIdentifierMapFromCache(&cache, "*");
    ASSERT_EQ(map.count("a"), 1u);
    Note::DeleteObjects(map);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, nullptr);
}

// A compound step under Lock(): the operations run with the lock held and
// another thread's search waits until Unlock.
TEST_F(Cache, CompoundStepsHoldOtherThreadsOut) {
    long long const key = Add("a", "1");
    cache.Lock();
    std::atomic<bool> searched{false};
    std::thread other([&] {
        auto all = cache.FindObjects("*", Note::Type, false);
        EXPECT_EQ(all.size(), 1u);
        EXPECT_EQ(dynamic_cast<Note&>(*all.front()).text, "3");
        searched = true;
    });
    auto copy = cache.RetrieveObject(key, true);
    dynamic_cast<Note&>(*copy).text = "2";
    cache.AddObject(*copy, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(searched.load());
    cache.RemoveObject(key, true);
    Note last(&cache, "a", "3");
    last.SetKey(key);
    cache.AddObject(last, true);
    EXPECT_TRUE(cache.ObjectExists("name=a", Note::Type, true));
    EXPECT_NE(cache.FindObjectByIdentifier("a", Note::Type, true), nullptr);
    cache.Unlock();
    other.join();
    EXPECT_TRUE(searched.load());
}

// Look-ups share the lock: while one look-up is in the middle of its walk
// (a test of FindObjectsWhere waits there), each look-up of another thread
// is answered, and a change of another thread waits until the walk ends.
TEST_F(Cache, LookUpsRunSideBySideAndAChangeWaitsForThem) {
    long long const key = Add("a", "1");
    std::vector<std::pair<char const*, std::function<void()>>> const lookUps = {
        {"RetrieveObject", [&] { cache.RetrieveObject(key, false); }},
        {"FindObject", [&] { cache.FindObject("name=a", Note::Type, false); }},
        {"FindObjects", [&] { cache.FindObjects("*", Note::Type, false); }},
        {"FindObjectsByType", [&] { cache.FindObjectsByType(Note::Type, false); }},
        {"CountObjectsByType", [&] { cache.CountObjectsByType(Note::Type, false); }},
        {"ObjectExists", [&] { cache.ObjectExists("name=a", Note::Type, false); }},
        {"FindObjectByIdentifier", [&] { cache.FindObjectByIdentifier("a", Note::Type, false); }},
        {"FindObjectsByTerm", [&] { cache.FindObjectsByTerm(Note::Type, "a", false); }},
        {"ObjectExistsByTerm", [&] { cache.ObjectExistsByTerm(Note::Type, "a", false); }},
        {"LastChange", [&] { cache.LastChange(); }},
    };
    std::atomic<bool> changed{false};
    std::thread change;
    std::vector<std::thread> others;
    std::vector<std::unique_ptr<std::atomic<bool>>> done;
    std::vector<char const*> answered;
    cache.FindObjectsWhere(
        Note::Type,
        [&](CQZOMObjectBase const&) {
            for (auto const& [name, lookUp] : lookUps) {
                done.push_back(std::make_unique<std::atomic<bool>>(false));
                std::atomic<bool>* const mark = done.back().get();
                others.emplace_back([&lookUp = lookUp, mark] {
                    lookUp();
                    *mark = true;
                });
                for (int i = 0; i < 200 && !mark->load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // One look-up kept out is enough: the others would wait too.
                if (!mark->load())
                    break;
                answered.push_back(name);
            }
            change = std::thread([&] {
                Add("b", "2");
                changed = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(changed.load());
            return true;
        },
        false);
    for (std::thread& other : others)
        other.join();
    change.join();
    EXPECT_TRUE(changed.load());
    EXPECT_EQ(answered.size(), lookUps.size());
    EXPECT_EQ(Count(), 2u);
}

// Whether thread `tid` of this process waits in the kernel for a lock (its
// system call now is futex).
bool WaitsForALock(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return static_cast<bool>(file >> call) && call == SYS_futex;
}

// Until `done` or thread `tid` waits for a lock: true for the wait.
bool SeenWaiting(std::atomic<pid_t> const& tid, std::atomic<bool> const& done) {
    for (int i = 0; i < 2000 && !done.load(); ++i) {
        if (pid_t const id = tid.load(); id > 0 && WaitsForALock(id))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A change that waits goes before the look-ups that come after it: while a
// look-up holds the lock shared and a change waits for it, a second
// look-up waits too, and is answered after the change, which it sees.
TEST_F(Cache, AWaitingChangeGoesBeforeTheLookUpsThatComeAfterIt) {
    Add("a", "1");
    std::atomic<pid_t> changer{0};
    std::atomic<pid_t> reader{0};
    std::atomic<bool> changed{false};
    std::atomic<bool> answered{false};
    std::atomic<size_t> seen{0};
    std::thread change;
    std::thread later;
    cache.FindObjectsWhere(
        Note::Type,
        [&](CQZOMObjectBase const&) {
            change = std::thread([&] {
                changer = static_cast<pid_t>(::syscall(SYS_gettid));
                Add("b", "2");
                changed = true;
            });
            EXPECT_TRUE(SeenWaiting(changer, changed)) << "the change did not wait";
            later = std::thread([&] {
                reader = static_cast<pid_t>(::syscall(SYS_gettid));
                seen = cache.FindObjects("*", Note::Type, false).size();
                answered = true;
            });
            EXPECT_TRUE(SeenWaiting(reader, answered))
                << "a look-up was answered before the change that waited";
            return true;
        },
        false);
    change.join();
    later.join();
    EXPECT_TRUE(changed.load());
    EXPECT_EQ(seen.load(), 2u);
}

// Threads that update objects of one identifier at once end with one entry.
TEST_F(Cache, ConcurrentUpdatesOfOneIdentifierKeepOneEntry) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                Note note(&cache, i % 2 ? "Shared" : "SHARED", std::to_string(t));
                note.Update();
                auto again = Note::GetFromCache(&cache, "name=shared");
                EXPECT_EQ(again->GetKey(), note.GetKey());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Count(), 1u);
}

// The indexes answer every search as asking each object in key order would:
// after each step of a table (adds, replacements under a key, updates by
// identifier, removals, a load over entries of the same keys), each search
// is compared with that linear answer.
class CacheIndex : public Cache {
protected:
    using Keys = std::vector<long long>;
    static Keys KeysOf(CQZCache::ObjectList const& list) {
        Keys keys;
        for (auto const& object : list)
            keys.push_back(object->GetKey());
        return keys;
    }
    // Every object of the note type, in key order, asked one by one.
    static Keys Linear(CQZCache& in, std::string const& criteria) {
        Keys keys;
        for (auto& object : in.FindObjects("*", CQZOMObjectBase::Type, false)) {
            std::string copy = criteria;
            if (object->GetType() == Note::Type && object->IsMatch(copy))
                keys.push_back(object->GetKey());
        }
        return keys;
    }
    static long long LinearIdentifier(CQZCache& in, std::string const& identifier) {
        for (auto& object : in.FindObjects("*", CQZOMObjectBase::Type, false))
            if (object->GetType() == Note::Type && object->IdentifierEquals(identifier))
                return object->GetKey();
        return -1;
    }
    static void ExpectLinearAnswers(CQZCache& in, std::string const& step) {
        for (std::string const name : {"alpha", "BETA", "gamma", "delta", "zeta"}) {
            std::string const criteria = "name=" + name;
            Keys const expected = Linear(in, criteria);
            EXPECT_EQ(KeysOf(in.FindObjects(criteria, Note::Type, false)), expected)
                << step << ", " << criteria;
            EXPECT_EQ(KeysOf(in.FindObjectsByTerm(Note::Type, "name=" + Note::Lower(name), false)),
                      expected)
                << step << ", " << criteria;
            EXPECT_EQ(in.ObjectExistsByTerm(Note::Type, "name=" + Note::Lower(name), false),
                      !expected.empty())
                << step;
            EXPECT_EQ(in.ObjectExists(criteria, Note::Type, false), !expected.empty()) << step;
            auto const byIdentifier = in.FindObjectByIdentifier(name, Note::Type, false);
            EXPECT_EQ(byIdentifier ? byIdentifier->GetKey() : -1, LinearIdentifier(in, name))
                << step << ", " << name;
        }
        EXPECT_EQ(KeysOf(in.FindObjectsByType(Note::Type, false)), Linear(in, "*")) << step;
    }
    void Replace(long long key, std::string name) {
        Note note(&cache, std::move(name), "replaced");
        note.SetKey(key);
        cache.AddObject(note, false);
    }
    void Updated(std::string name) {
        Note note(&cache, std::move(name), "updated");
        note.Update();
    }
};

TEST_F(CacheIndex, EverySearchGivesTheLinearAnswerThroughEachChange) {
    Keys keys;
    struct Step {
        char const* what;
        std::function<void()> run;
    } const steps[] = {
        {"adds",
         [&] {
             keys = {Add("Alpha"), Add("beta"), Add("ALPHA"), Add("gamma")};
         }},
        {"a key replaced by another name", [&] { Replace(keys[0], "Delta"); }},
        {"a key replaced by the same name", [&] { Replace(keys[2], "alpha"); }},
        {"an update that finds its identifier", [&] { Updated("BETA"); }},
        {"an update of a new identifier", [&] { Updated("zeta"); }},
        {"a removal", [&] { cache.RemoveObject(keys[1], false); }},
        {"the last of a name removed", [&] { cache.RemoveObject(keys[3], false); }},
        {"a removed key stored again", [&] { Replace(keys[3], "Gamma"); }},
    };
    for (Step const& step : steps) {
        step.run();
        ExpectLinearAnswers(cache, step.what);
    }
    EXPECT_EQ(Linear(cache, "name=alpha").size(), 1u);
    EXPECT_EQ(Linear(cache, "name=beta").size(), 0u);

    // A load puts every entry in the indexes, and replaces the entries (and
    // their index terms) of the keys it reads.
    qzcachekit::MemoryStorage storage;
    CQZCache saved(&storage);
    for (auto& object : cache.FindObjects("*", CQZOMObjectBase::Type, false))
        saved.AddObject(*object, false);
    saved.SaveToPersistentStorage(true, false);
    CQZCache loaded(&storage);
    Note stale(&loaded, "beta", "stale");
    stale.SetKey(keys[0]);
    loaded.AddObject(stale, false);
    loaded.LoadFromPersistentStorage(true);
    ExpectLinearAnswers(loaded, "loaded");
    EXPECT_TRUE(loaded.FindObjects("name=beta", Note::Type, false).empty());
    EXPECT_EQ(KeysOf(loaded.FindObjects("name=delta", Note::Type, false)), Keys{keys[0]});
}

// The index narrows the candidates, the object's own matcher still decides,
// and a criteria without a term still reaches every matcher.
TEST_F(CacheIndex, TheMatcherStillDecidesAndTermlessCriteriaAskEveryObject) {
    Add("a");
    Add("A");
    EXPECT_EQ(cache.FindObjects("name=a", Note::Type, false).size(), 2u);
    EXPECT_THROW(cache.FindObject("name=a", Note::Type, false), CacheTooManyObjectsException);
    EXPECT_THROW(cache.FindObjects("other", Note::Type, false), OMQueryNotValidException);
    EXPECT_THROW(cache.FindObject("name=none", Note::Type, false), CacheNoObjectsFoundException);
    EXPECT_TRUE(cache.FindObjectsByTerm(Note::Type + 1, "name=a", false).empty());
    EXPECT_TRUE(cache.FindObjectsByTerm(Note::Type, "name=A", false).empty());
}

// A search with a limit ends at that many answers: the first ones of the
// whole answer in key order, through the index, without a term and over
// every type; 0 gives them all.
TEST_F(CacheIndex, ALimitedSearchGivesTheFirstAnswersInKeyOrder) {
    for (char const* name : {"a", "b", "A", "c", "a", "a"})
        Add(name);
    struct Case {
        char const* criteria;
        int type;
        size_t limit;
    } const cases[] = {
        {"name=a", Note::Type, 2}, {"name=a", Note::Type, 10},      {"name=a", Note::Type, 0},
        {"*", Note::Type, 3},      {"*", CQZOMObjectBase::Type, 1},
    };
    for (Case const& c : cases) {
        Keys expected = Linear(cache, c.criteria);
        if (c.limit != 0 && expected.size() > c.limit)
            expected.resize(c.limit);
        EXPECT_EQ(KeysOf(cache.FindObjects(c.criteria, c.type, false, c.limit)), expected)
            << c.criteria << " " << c.limit;
    }
    EXPECT_EQ(Linear(cache, "name=a").size(), 4u);
}

// The typed searches answer as the criteria searches do: one object by its
// term (none and several raised as FindObject raises them), and the objects
// for which a test of their own fields holds, in key order, ending at the
// limit.
TEST_F(CacheIndex, TypedSearchesAnswerAsTheCriteriaSearches) {
    for (char const* name : {"a", "b", "A", "c", "a"})
        Add(name);
    EXPECT_EQ(cache.FindObjectByTerm(Note::Type, "name=b", false)->GetKey(),
              cache.FindObject("name=b", Note::Type, false)->GetKey());
    EXPECT_THROW(cache.FindObjectByTerm(Note::Type, "name=a", false), CacheTooManyObjectsException);
    EXPECT_THROW(cache.FindObjectByTerm(Note::Type, "name=none", false),
                 CacheNoObjectsFoundException);
    EXPECT_THROW(cache.FindObjectByTerm(Note::Type + 1, "name=b", false),
                 CacheNoObjectsFoundException);
    auto const isA = [](CQZOMObjectBase const& object) {
        return Note::Lower(static_cast<Note const&>(object).name) == "a";
    };
    for (size_t const limit : {0u, 2u, 10u}) {
        Keys expected = Linear(cache, "name=a");
        if (limit != 0 && expected.size() > limit)
            expected.resize(limit);
        EXPECT_EQ(KeysOf(cache.FindObjectsWhere(Note::Type, isA, false, limit)), expected) << limit;
    }
    EXPECT_TRUE(cache.FindObjectsWhere(Note::Type + 1, isA, false).empty());
}

TEST(CacheLifetime, DestroyingACacheLeavesTheCryptographyRunning) {
    qzcachekit::PrepareProcess();
    { CQZCache first(nullptr); }
    { CQZCache second(nullptr); }
    EXPECT_EQ(vqcrypto_is_initialized(), 1);
}

}  // namespace
