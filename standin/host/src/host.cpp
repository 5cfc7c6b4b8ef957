// The Host object: project model, call log, faults and accounting.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "operation.h"
#include "standin/library_control.h"

namespace standin {

namespace {

Host* gCurrent = nullptr;

// The context is the Impl that the Host constructor registered. The text goes into both lists, so
// that alerts keeps the order in which messages and reports came.
void ReportToHost(const std::string& text, void* context) {
    auto* impl = static_cast<Host::Impl*>(context);
    impl->alerts.push_back(text);
    impl->reports.push_back(text);
}

// The text is stored as it comes, without the operation name that Unexpected puts in front, since
// no suite operation is involved.
void MisuseToHost(const std::string& what, void* context) {
    static_cast<Host::Impl*>(context)->unexpected.push_back(what);
}

}  // namespace

// ---- Impl helpers ----

ErrorCode Host::Impl::FaultFor(Op op) {
    const std::string name = OpName(op);
    const Fault* hit = nullptr;
    // The loop goes on after a hit so that every fault armed for this operation counts the call.
    // With nth 1 and nth 2 armed together, calls 1 and 2 fail; stopping at the first hit would
    // leave the second fault one call behind, and it would fire on call 3.
    for (ArmedFault& armed : faults) {
        if (armed.fault.op != name) continue;
        ++armed.seen;
        // When several faults match the same call, the one injected first decides the code or the
        // exception.
        if (hit == nullptr && (armed.fault.nth == 0 || armed.seen == armed.fault.nth)) hit = &armed.fault;
    }
    if (hit == nullptr) return 0;
    if (hit->throws) throw std::runtime_error("injected exception in " + name);
    return hit->code;
}

static_assert(kSuiteCount < 32, "plain_held has one bit per suite");

// Recomputes plain_held, which has a bit per held suite while logging is off and no operation
// fault is armed, and is 0 otherwise. It is a snapshot: a change to the held counts, to logging or
// to faults shows in it only after another call.
void Host::Impl::Replan() {
    std::uint32_t held = 0;
    for (std::size_t i = 0; i < kSuiteCount; ++i)
        if (suites[i].held() > 0) held |= 1u << i;
    plain_held = !logging && faults.empty() ? held : 0;
}

void Host::Impl::Unexpected(Op op, const std::string& what) {
    unexpected.push_back(std::string(OpName(op)) + ": " + what);
}

namespace {

// The project's handles are never taken back, so the last one found stays
// valid: a module asks for the same layer or footage call after call.
template <class Rec>
Rec* FindRec(const std::unordered_map<const void*, Rec*>& by_handle, const void* h, LastFound<Rec>& last) {
    // The handle is only compared by address, not dereferenced, so a stray pointer gives null. A
    // failed lookup leaves the remembered record in place.
    if (Rec* rec = last.Match(h)) return rec;
    const auto it = by_handle.find(h);
    if (it == by_handle.end()) return nullptr;
    last = LastFound<Rec>{h, it->second};
    return it->second;
}

}  // namespace

// Each kind of record has its own map, so a handle of the wrong kind gives null here instead of a
// record read as another type.
ItemRec* Host::Impl::FindItem(const void* h) const { return FindRec(item_by_handle, h, last_item); }
CompRec* Host::Impl::FindComp(const void* h) const { return FindRec(comp_by_handle, h, last_comp); }
FootageRec* Host::Impl::FindFootage(const void* h) const { return FindRec(footage_by_handle, h, last_footage); }
LayerRec* Host::Impl::FindLayer(const void* h) const { return FindRec(layer_by_handle, h, last_layer); }

std::string Host::Impl::Name(const void* h) const {
    if (h == nullptr) return "null";
    if (const ItemRec* item = FindItem(h)) return "item#" + std::to_string(item->id);
    // Compositions and footage have no number of their own and take their item's, so comp#3 is the
    // composition behind item#3.
    if (const CompRec* comp = FindComp(h)) return "comp#" + std::to_string(comp->item->id);
    if (const FootageRec* footage = FindFootage(h)) return "footage#" + std::to_string(footage->item->id);
    if (const LayerRec* layer = FindLayer(h)) return "layer#" + std::to_string(layer->id);
    const auto raw = reinterpret_cast<std::uintptr_t>(h);
    // Stream and memory handles carry their number: the top 16 bits match a base and the rest is
    // the number times 16, so kStreamBase + 112 reads as stream#7. No record is looked up, so a
    // handle can still be named after its stream is disposed or its memory freed.
    if ((raw & 0xFFFF000000000000ull) == kStreamBase) return "stream#" + std::to_string((raw - kStreamBase) / 16u);
    if ((raw & 0xFFFF000000000000ull) == kMemBase) return "mem#" + std::to_string((raw - kMemBase) / 16u);
    return PtrText(h);
}

// ---- Host ----

Host::Host() : impl_(std::make_unique<Impl>()) {
    // Thrown before any global or sink is touched. The destructor does not run for a Host whose
    // constructor threw, so the Host that is current stays fully in place.
    if (gCurrent != nullptr) throw std::logic_error("standin::Host: another Host is current");
    gCurrent = this;
    gCurrentImpl = impl_.get();
    // The old context must be read before the sink is set, because setting it installs this Host's
    // Impl as the new context. The destructor needs both halves to put the old sink back.
    impl_->previous_sink_context = library::ReportSinkContext();
    impl_->previous_sink = library::SetReportSink(&ReportToHost, impl_.get());
    impl_->previous_misuse_context = library::MisuseSinkContext();
    impl_->previous_misuse_sink = library::SetMisuseSink(&MisuseToHost, impl_.get());
}

Host::~Host() {
    // Both sinks hold impl_ as their context, and impl_ is destroyed right after this body. They
    // must be put back first, or a later report would write into a destroyed Impl.
    library::SetMisuseSink(impl_->previous_misuse_sink, impl_->previous_misuse_context);
    library::SetReportSink(impl_->previous_sink, impl_->previous_sink_context);
    gCurrent = nullptr;
    gCurrentImpl = nullptr;
}

// Set and cleared together with gCurrent, but with external linkage, so that other source files
// can reach the current Impl directly.
Host::Impl* gCurrentImpl = nullptr;

Host* Host::current() { return gCurrent; }

const hx::BasicSuite* Host::basic() const { return BasicSuiteTable(); }

// ---- Project model ----

ItemRec* Host::Impl::NewItem(std::int16_t type) {
    auto item = std::make_unique<ItemRec>();
    // Ids count from 1 over all item types in creation order: a composition followed by footage in
    // a new Host gives item#1 and item#2.
    item->id = static_cast<int>(items.size()) + 1;
    item->type = type;
    // The record's address serves as the handle. Each record is a heap block of its own, so the
    // address holds when the items vector grows and moves its pointers.
    ItemRec* const rec = item.get();
    item_by_handle[rec] = rec;
    items.push_back(std::move(item));
    return rec;
}

hx::ItemH Host::AddComposition(const CompDesc& desc) {
    ItemRec* item = impl_->NewItem(hx::kItemTypeComp);
    // The composition part is a separate object with its own address, so the item handle and the
    // composition handle differ, and each is found only in its own map.
    item->comp = std::make_unique<CompRec>();
    item->comp->item = item;
    item->comp->desc = desc;
    impl_->comp_by_handle[item->comp.get()] = item->comp.get();
    return reinterpret_cast<hx::ItemH>(item);
}

hx::ItemH Host::AddFootage(const FootageDesc& desc) {
    ItemRec* item = impl_->NewItem(hx::kItemTypeFootage);
    item->footage = std::make_unique<FootageRec>();
    item->footage->item = item;
    item->footage->desc = desc;
    impl_->footage_by_handle[item->footage.get()] = item->footage.get();
    return reinterpret_cast<hx::ItemH>(item);
}

hx::ItemH Host::AddItem(std::int16_t type) {
    // An item of a composition or footage type made here has no composition
    // or footage behind it: Comp.FromItem / Footage.FromItem give null.
    return reinterpret_cast<hx::ItemH>(impl_->NewItem(type));
}

LayerRec* Host::Impl::NewLayer(CompRec* comp, std::int32_t object_type, hx::ItemH source, std::string name) {
    auto layer = std::make_unique<LayerRec>();
    layer->id = static_cast<int>(layers.size()) + 1;
    layer->comp = comp;
    layer->layer.object_type = object_type;
    layer->layer.source = source;
    layer->layer.name = std::move(name);
    LayerRec* const rec = layer.get();
    // The composition holds a plain pointer, in creation order for LayersOf; the layers vector
    // below owns the record. Layer ids run over the whole project, not per composition.
    comp->layers.push_back(rec);
    layer_by_handle[rec] = rec;
    layers.push_back(std::move(layer));
    return rec;
}

hx::LayerH Host::AddLayer(hx::ItemH comp, hx::ItemH source, std::int32_t object_type, const std::string& name) {
    ItemRec* item = impl_->FindItem(comp);
    if (item == nullptr || !item->comp) throw std::invalid_argument("Host::AddLayer: not a composition item");
    // A null source is accepted and means a layer without a source item. Both checks come before
    // NewLayer, so a refused call leaves the project unchanged.
    if (source != nullptr && impl_->FindItem(source) == nullptr)
        throw std::invalid_argument("Host::AddLayer: unknown source item");
    return reinterpret_cast<hx::LayerH>(impl_->NewLayer(item->comp.get(), object_type, source, name));
}

void Host::SetActiveItem(hx::ItemH item) {
    if (item == nullptr) {
        impl_->active_item = nullptr;
        return;
    }
    ItemRec* rec = impl_->FindItem(item);
    if (rec == nullptr) throw std::invalid_argument("Host::SetActiveItem: unknown item");
    impl_->active_item = rec;
}

void Host::SetActiveLayer(hx::LayerH layer) {
    if (layer == nullptr) {
        impl_->active_layer = nullptr;
        return;
    }
    // The layer is not compared with the active item, so a layer of a composition that is not
    // active can be selected.
    LayerRec* rec = impl_->FindLayer(layer);
    if (rec == nullptr) throw std::invalid_argument("Host::SetActiveLayer: unknown layer");
    impl_->active_layer = rec;
}

hx::ItemH Host::active_item() const { return reinterpret_cast<hx::ItemH>(impl_->active_item); }
hx::LayerH Host::active_layer() const { return reinterpret_cast<hx::LayerH>(impl_->active_layer); }

Host::Selection Host::AddRpfSelection(const std::vector<std::u16string>& paths, const CompDesc& desc) {
    Selection sel{};
    sel.comp = AddComposition(desc);
    // Filling in the paths is enough: a new FootageDesc already has the RPF signature, and with
    // file_count unset the number of files follows from the paths.
    FootageDesc footage;
    footage.paths = paths;
    sel.footage_item = AddFootage(footage);
    sel.layer = AddLayer(sel.comp, sel.footage_item, hx::kObjectTypePlain, "RPF footage");
    SetActiveItem(sel.comp);
    SetActiveLayer(sel.layer);
    return sel;
}

CompDesc& Host::comp_desc(hx::ItemH comp) {
    ItemRec* item = impl_->FindItem(comp);
    // The test is for the composition part and not for the item type, so an item that AddItem made
    // with the composition type is refused as well.
    if (item == nullptr || !item->comp) throw std::invalid_argument("Host::comp_desc: not a composition item");
    // This refers to the stored description itself, so a change takes effect at the next read; a
    // new frame_rate, for instance, alters what KeyFrame computes from then on.
    return item->comp->desc;
}

FootageDesc& Host::footage_desc(hx::ItemH footage) {
    ItemRec* item = impl_->FindItem(footage);
    if (item == nullptr || !item->footage) throw std::invalid_argument("Host::footage_desc: not a footage item");
    return item->footage->desc;
}

hx::CompH Host::comp_handle(hx::ItemH comp) const {
    ItemRec* item = impl_->FindItem(comp);
    if (item == nullptr || !item->comp) throw std::invalid_argument("Host::comp_handle: not a composition item");
    return reinterpret_cast<hx::CompH>(item->comp.get());
}

hx::FootageH Host::footage_handle(hx::ItemH footage) const {
    ItemRec* item = impl_->FindItem(footage);
    if (item == nullptr || !item->footage) throw std::invalid_argument("Host::footage_handle: not a footage item");
    return reinterpret_cast<hx::FootageH>(item->footage.get());
}

std::string Host::HandleName(const void* handle) const { return impl_->Name(handle); }

std::vector<hx::LayerH> Host::LayersOf(hx::ItemH comp) const {
    ItemRec* item = impl_->FindItem(comp);
    if (item == nullptr || !item->comp) throw std::invalid_argument("Host::LayersOf: not a composition item");
    std::vector<hx::LayerH> out;
    for (LayerRec* layer : item->comp->layers) out.push_back(reinterpret_cast<hx::LayerH>(layer));
    return out;
}

std::vector<hx::LayerH> Host::CameraLayersOf(hx::ItemH comp) const {
    std::vector<hx::LayerH> out;
    // LayersOf refuses an item that is no composition, and the handles it returns are known ones,
    // so the lookup below cannot give null.
    for (hx::LayerH layer : LayersOf(comp))
        if (impl_->FindLayer(layer)->layer.is_camera) out.push_back(layer);
    return out;
}

const Layer& Host::layer(hx::LayerH layer) const {
    LayerRec* rec = impl_->FindLayer(layer);
    if (rec == nullptr) throw std::invalid_argument("Host::layer: unknown layer");
    return rec->layer;
}

Layer& Host::layer(hx::LayerH layer) {
    LayerRec* rec = impl_->FindLayer(layer);
    if (rec == nullptr) throw std::invalid_argument("Host::layer: unknown layer");
    return rec->layer;
}

// ---- What the module did ----

const std::vector<Call>& Host::calls() const { return impl_->calls; }

std::vector<std::string> Host::ops() const {
    std::vector<std::string> out;
    out.reserve(impl_->calls.size());
    for (const Call& call : impl_->calls) out.push_back(call.op);
    return out;
}

void Host::ClearCalls() { impl_->calls.clear(); }
void Host::SetCallLogging(bool on) {
    impl_->logging = on;
    // Logging and plain_held exclude each other, so switching the log has to recompute it.
    impl_->Replan();
}

void Host::ObservePaths(PathObserver observer, void* context) {
    impl_->path_observer = observer;
    impl_->path_observer_context = context;
}

long Host::CallCount(const std::string& op) const {
    Op found{};
    // An unknown name throws instead of counting as 0, so a misspelt operation cannot pass for one
    // that was not called.
    if (!FindOp(op, &found)) throw std::invalid_argument("Host::CallCount: no operation named \"" + op + "\"");
    return impl_->counts[static_cast<std::size_t>(found)];
}

const std::vector<std::string>& Host::alerts() const { return impl_->alerts; }
const std::vector<std::string>& Host::reports() const { return impl_->reports; }
const std::vector<MenuEntry>& Host::menu() const { return impl_->menu; }
std::int32_t Host::menu_command() const {
    if (impl_->menu.size() != 1)
        throw std::logic_error("Host::menu_command: " + std::to_string(impl_->menu.size()) +
                               " commands were added to the menu, not one");
    return impl_->menu.front().command;
}
const std::vector<std::int32_t>& Host::enabled_commands() const { return impl_->enabled; }
const std::vector<std::int32_t>& Host::cursors() const { return impl_->cursors; }
const Hooks& Host::hooks() const { return impl_->hooks; }

// ---- Playing the host ----

void Host::Impl::BeginModuleCall() {
    // This state backs the rules that hold within a single call into the module, so it starts
    // afresh: a busy cursor or a path read from an earlier call does not count. The value -1 lies
    // below the first path index, 0, and means that no path has been handed out yet.
    busy_cursor_set = false;
    furthest_path = -1;
    last_path = -1;
    frame_in_hand = 0;
    // Whichever thread calls a Run function counts as the module's thread for that call.
    module_thread = std::this_thread::get_id();
    in_module_call.store(true, std::memory_order_relaxed);
    library::NoteCommandThread();
}

void Host::Impl::ForeignCall(Op op) {
    // Foreign calls go into a list of their own under a lock, because the module's thread appends
    // to unexpected without one. EndModuleCall merges the two lists.
    std::lock_guard<std::mutex> guard(foreign_lock);
    foreign.push_back(std::string(OpName(op)) + ": called on a thread other than the one the host runs the module on");
}

void Host::Impl::EndModuleCall() {
    in_module_call.store(false, std::memory_order_relaxed);
    for (std::string& what : library::TakeForeignCalls()) unexpected.push_back(std::move(what));
    std::lock_guard<std::mutex> guard(foreign_lock);
    // Merged only when the call is over, so these lines stand after the ones the module's own
    // thread caused, and a test sees them once the Run function has returned.
    for (std::string& what : foreign) unexpected.push_back(std::move(what));
    // Moving the texts out leaves emptied strings behind; without this they would be listed again
    // after the next call.
    foreign.clear();
}

namespace {

// One call into the module, ended on every way out.
class ModuleCall {
public:
    explicit ModuleCall(Host::Impl& h) : h_(h) { h_.BeginModuleCall(); }
    ~ModuleCall() { h_.EndModuleCall(); }
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

private:
    Host::Impl& h_;
};

}  // namespace

std::int64_t Host::Impl::KeyFrame(const CompRec* comp, const hx::KeyTime& time) {
    // Without a composition the rate is 0, so any time with a nonzero scale falls on frame 0.
    const double fps = comp != nullptr ? comp->desc.frame_rate : 0.0;
    // Rounds to the nearest frame because times rarely divide evenly: at 29.97 frames per second,
    // 1001/30000 gives 0.999999, which is frame 1 but would be cut to 0 by truncation. The scale
    // must not be zero, as llround has no usable result for infinity or NaN.
    return std::llround(static_cast<double>(time.value) * fps / static_cast<double>(time.scale));
}

ErrorCode Host::RunEntry(hx::EntryFn entry, hx::PluginId id, std::int32_t major, std::int32_t minor) {
    if (entry == nullptr) throw std::invalid_argument("Host::RunEntry: null entry");
    const ModuleCall call(*impl_);
    // The entry gets the address of plugin_refcon and may fill it in; the hooks run later are
    // handed the value stored there.
    return entry(basic(), major, minor, id, &impl_->plugin_refcon);
}

ErrorCode Host::RunUpdateMenu(std::int32_t window_type) {
    if (impl_->hooks.update_menu == nullptr)
        throw std::logic_error("Host::RunUpdateMenu: no update-menu hook registered");
    const ModuleCall call(*impl_);
    return impl_->hooks.update_menu(impl_->plugin_refcon, impl_->hooks.update_menu_refcon, window_type);
}

ErrorCode Host::RunCommand(std::int32_t command, unsigned char* handled) {
    if (impl_->hooks.command == nullptr) throw std::logic_error("Host::RunCommand: no command hook registered");
    const ModuleCall call(*impl_);
    return impl_->hooks.command(impl_->plugin_refcon, impl_->hooks.command_refcon, command,
                                impl_->hooks.command_priority, 0, handled);
}

ErrorCode Host::RunUnload() {
    if (impl_->hooks.unload == nullptr) throw std::logic_error("Host::RunUnload: no unload hook registered");
    const ModuleCall call(*impl_);
    return impl_->hooks.unload(impl_->plugin_refcon);
}

// ---- Faults ----

void Host::Inject(const Fault& fault) {
    Op op{};
    if (!FindOp(fault.op, &op)) throw std::invalid_argument("Host::Inject: no operation named \"" + fault.op + "\"");
    if (fault.nth < 0) throw std::invalid_argument("Host::Inject: nth must be 0 (always) or a call number from 1");
    // The count starts at 0 here, so earlier calls do not matter: with nth 2 injected after five
    // calls of the operation, the seventh one fails.
    impl_->faults.push_back(ArmedFault{fault, 0});
    // Arming a fault brings plain_held down to 0.
    impl_->Replan();
}

void Host::FailAcquire(const std::string& suite_name, AcquireFault kind, ErrorCode code) {
    if (!IsSuiteName(suite_name))
        throw std::invalid_argument("Host::FailAcquire: no suite named \"" + suite_name + "\"");
    // A zero code would read as success. The null-table kind may carry 0, since there the missing
    // table is the failure.
    if (kind == AcquireFault::NonzeroCode && code == 0)
        throw std::invalid_argument("Host::FailAcquire: a nonzero-code fault needs a nonzero code");
    // Keyed by suite name, so a second fault for the same suite replaces the first, whereas Inject
    // adds to a list. Replan is not needed, as plain_held does not depend on acquire or release
    // faults.
    impl_->acquire_faults[suite_name] = {kind, code};
}

void Host::FailRelease(const std::string& suite_name, ErrorCode code) {
    if (!IsSuiteName(suite_name))
        throw std::invalid_argument("Host::FailRelease: no suite named \"" + suite_name + "\"");
    if (code == 0) throw std::invalid_argument("Host::FailRelease: the code must be nonzero");
    impl_->release_faults[suite_name] = code;
}

void Host::ClearFaults() {
    impl_->faults.clear();
    impl_->acquire_faults.clear();
    impl_->release_faults.clear();
    // With the fault list empty again, plain_held can regain its bits if logging is off.
    impl_->Replan();
}

// ---- Accounting ----

Outstanding Host::outstanding() const {
    Outstanding out;
    for (const SuiteCount& count : impl_->suites) out.suites += static_cast<int>(count.held());
    out.memory_handles = static_cast<int>(impl_->memory.size());
    // Counts handles, not locks: a handle locked twice adds 1 here, while LeakReport prints its 2
    // locks.
    for (const MemRec& mem : impl_->memory)
        if (mem.locks > 0) ++out.locked_handles;
    out.streams = impl_->open_streams;
    return out;
}

std::string Host::LeakReport() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < kSuiteCount; ++i) {
        const SuiteCount& count = impl_->suites[i];
        const SuiteEntry& suite = Suite(static_cast<SuiteId>(i));
        // Text is written only for something still held, because HostTest takes an empty report to
        // mean that nothing leaked.
        if (count.held() != 0)
            out << "suite " << Quote(suite.name) << " " << suite.version << ": acquired " << count.acquired
                << ", released " << count.released << "\n";
    }
    std::map<long, const MemRec*> mems;  // by id, for a stable order
    for (const MemRec& mem : impl_->memory) mems[mem.id] = &mem;
    for (const auto& [id, mem] : mems) {
        out << "memory handle mem#" << id << " (path of " << impl_->Name(mem->footage) << " file " << mem->index
            << ") not freed";
        if (mem->locks > 0) out << ", still locked " << mem->locks << " time(s)";
        out << "\n";
    }
    std::map<long, const OpenStream*> open;
    // A slot with a null handle has no open stream and is skipped. The map puts the rest in id
    // order, whatever slots they occupy.
    for (const OpenStream& stream : impl_->streams)
        if (stream.handle != nullptr) open[stream.id] = &stream;
    for (const auto& [id, stream] : open)
        out << "stream stream#" << id << " (layer#" << stream->layer->id << " stream " << stream->number
            << ") not disposed\n";
    return out.str();
}

int Host::acquisitions() const { return static_cast<int>(impl_->totals.suites_acquired); }
int Host::unexpected_calls() const { return static_cast<int>(impl_->unexpected.size()); }
const std::vector<std::string>& Host::unexpected() const { return impl_->unexpected; }
Totals Host::totals() const { return impl_->totals; }

}  // namespace standin
