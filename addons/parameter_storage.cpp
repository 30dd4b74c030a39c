// An add-on's parameter store and parameter resolution.
#include "addons/parameter_storage.h"

#include <algorithm>
#include <string>

#include "addon_model/clone.h"
#include "addons/action_codes.h"
#include "addon_model/object_depth.h"
#include "addons/cache_storage.h"
#include "addons/id_mapper.h"
#include "foundation/file.h"

// Keeps one add-on's parameters by name and walks each record that arrives for it, collecting the
// parameters inside and the files they need. The Process methods share one path: Begin notes the
// record, the Add methods store clones and gather download requests, EndRecord takes the result
// out under the lock, and Finish queues it or reports the record once the lock is released. The
// record and request fields are shared by the whole walk, so Begin must come before it and
// EndRecord after. The free functions at the end follow references and arguments to a concrete
// parameter through a lookup.
CParameterStorage::CParameterStorage(uint16_t channelId, CCacheStorage* cache, CMCDownloader* downloader,
                                     IParameterStorageCallback* callback, IParameterLookup* lookup)
    : channelId_(channelId),
      mapper_(CIdMapper::GetInstance()),
      cache_(cache),
      downloader_(downloader),
      callback_(callback),
      lookup_(lookup) {}

// The downloader must outlive the store, since it is called here. CMediaChannelsManager ensures
// this by declaring its downloader before its stores, as members are destroyed in reverse order.
CParameterStorage::~CParameterStorage() {
    // Downloads still queued for this store report to nobody from now on.
    if (downloader_) downloader_->RemoveRequester(this);
    // Pairs with the GetInstance call in the constructor.
    mapper_->Release();
}

// The store keeps ownership of the result. The lock ends with the call, so the pointer is good
// only until that parameter is removed or replaced; adding others does not move it. With duplicate
// names the oldest entry wins.
MediaChannelParameter* CParameterStorage::FindParameter(WStringView name) {
    CScopedLock lock(lock_);
    for (auto& parameter : parameters_)
        if (parameter->name == name) return parameter.get();
    return nullptr;
}

// Erases the first match only, and does nothing when the name is absent. Callers in this store
// already hold the lock, so it has to allow the same thread to enter again.
void CParameterStorage::RemoveParameter(WStringView name) {
    CScopedLock lock(lock_);
    auto it = std::find_if(parameters_.begin(), parameters_.end(),
                           [&](const auto& parameter) { return parameter->name == name; });
    if (it != parameters_.end()) parameters_.erase(it);
}

// Looks under the generated name first, because most parameters are stored renamed. The plain name
// is the fallback that finds icons whose name starts with an underscore, which AddParameter stores
// without asking the mapper.
MediaChannelParameter* CParameterStorage::FindByGivenName(WStringView name) {
    WString generated;
    if (mapper_->GetGenerated(name, generated)) {
        if (auto* parameter = FindParameter(generated)) return parameter;
    }
    return FindParameter(name);
}

// Works on a clone because AddParameter renames what it is given, and the caller's parameter is
// const. A second clone goes into the store, so this one is deleted here.
void CParameterStorage::StoreParameter(const MediaChannelParameter& parameter) {
    CScopedLock lock(lock_);
    MediaChannelParameter* copy = CloneMediaChannelParameter(&parameter);
    AddParameter(copy, false);
    delete copy;
}

// Gives a parameter the name it is stored under. An empty name, "0" or one the mapper has no
// original for goes through MapName; a known name takes its generated name again, and the entry
// stored under that is dropped first, so a redefinition replaces the old value instead of hiding
// behind it.
void CParameterStorage::ApplyNameRule(MediaChannelParameter& parameter) {
    if (parameter.name.empty() || parameter.name == u"0" || !mapper_->HasOriginal(parameter.name)) {
        parameter.name = mapper_->MapName(parameter.name);
        return;
    }
    WString generated;
    mapper_->GetGenerated(parameter.name, generated);
    RemoveParameter(generated);
    parameter.name = generated;
}

// Stores a clone and leaves the caller's object in place, renamed to match the stored one, so the
// record can find it later. The slot is passed by reference because a resolved reference is
// swapped for a clone of its target and the old object deleted; pointers taken from the slot
// before the call may then dangle.
void CParameterStorage::AddParameter(MediaChannelParameter*& slot, bool resolveReferences) {
    MediaChannelParameter* parameter = slot;
    if (!parameter) return;
    switch (parameter->type) {
    case kParameterReference: {
        // An unresolved reference leaves the switch and is stored like a plain parameter, under
        // its own name, to be followed at lookup time.
        if (!resolveReferences) break;
        const auto& target = static_cast<MediaChannelParameterReference*>(parameter)->text;
        MediaChannelParameter* stored = FindByGivenName(target);
        if (!stored) return;  // left as it is; resolved (or not) later
        MediaChannelParameter* copy = CloneMediaChannelParameter(stored);
        if (!copy) return;
        slot = copy;
        delete parameter;
        return;
    }
    case kParameterArgument:
        // Only the nested parameter is stored; the argument wrapper itself never enters the store.
        AddParameter(static_cast<MediaChannelParameterArgument*>(parameter)->nested, false);
        return;
    case kParameterIcon: {
        auto* icon = static_cast<MediaChannelParameterIcon*>(parameter);
        if (icon->name.empty() || icon->name[0] != u'_') {
            icon->name = mapper_->MapName(icon->name);
        } else {
            RemoveParameter(icon->name);  // the newest version of a fixed name replaces the older
        }
        // The icon's address may sit behind references, so it is resolved through the lookup. An
        // empty result or a file already in the cache means no download.
        WString address = ResolveParameterText(lookup_, channelId_, icon->nested);
        if (!address.empty() && cache_ && !FileExists(cache_->GetFilePath(channelId_, address)))
            RequestDownload(address);
        if (auto* copy = CloneMediaChannelParameter(icon)) parameters_.emplace_back(copy);
        return;
    }
    default: break;
    }
    ApplyNameRule(*parameter);
    if (auto* copy = CloneMediaChannelParameter(parameter)) parameters_.emplace_back(copy);
}

// Only collects the request for the current record; nothing is queued before Finish. Two icons of
// one record with the same address map to the same path, so the second adds nothing.
void CParameterStorage::RequestDownload(const WString& address) {
    if (!downloader_ || !cache_) return;
    WString path = cache_->GetFilePath(channelId_, address);
    if (path.empty()) return;
    for (const auto& queued : requests_)
        if (queued->localPath == path) return;  // one download per file and record
    auto request = std::make_unique<DownloadRequest>();
    request->localPath = path;
    request->url = address;
    request->fileName = address;
    request->requester = this;
    request->channelId = channelId_;
    request->batchKind = kind_;
    request->batch = record_;
    request->attemptsLeft = 3;
    requests_.push_back(std::move(request));
}

// Stores what the actions carry without resolving references, so those are looked up by name when
// needed and see the value of that moment. Control parameters, in contrast, are resolved as they
// are stored.
void CParameterStorage::AddCommandParameters(MediaChannelCommandList& commands) {
    for (MediaChannelCommand* command : commands) {
        if (!command) continue;
        for (MediaChannelAction* action : command->actions) {
            if (!action) continue;
            auto& parameters = action->parameters;
            if (action->type == kActionCreateControl) {
                if (parameters.empty()) continue;
                AddParameter(parameters[0], false);
                // Checked again after AddParameter, as the control inside brings its own
                // parameters and commands, which may create further controls.
                if (parameters[0] && parameters[0]->type == kParameterControl)
                    AddControlParameters(static_cast<MediaChannelParameterControl*>(parameters[0])->control);
            } else if (action->type == kActionPlayMedia) {
                // The media's address is the second parameter's name, taken before the name rule.
                WString address = parameters.size() > 1 && parameters[1] ? parameters[1]->name : WString();
                // Only the first two parameters of this action are stored. The media file is
                // requested even when it is already cached, unlike an icon.
                for (size_t i = 0; i < parameters.size() && i < 2; ++i) AddParameter(parameters[i], false);
                if (!address.empty()) RequestDownload(address);
            } else {
                for (auto*& parameter : parameters) AddParameter(parameter, false);
            }
        }
    }
}

// Walks a control by type, with lists descending into their items, and stores its parameters with
// references resolved. A reference finds only what was stored before it, so the order of the walk
// matters. Null controls and types without a case add nothing.
void CParameterStorage::AddControlParameters(MediaChannelControl* control) {
    if (!control) return;
    auto store = [this](auto& parameters) {
        for (auto*& parameter : parameters) AddParameter(parameter, true);
    };
    switch (control->type) {
    case kControlText:
    case kControlText1: {
        auto* text = static_cast<MediaChannelControlText*>(control);
        store(text->parameters);
        AddCommandParameters(text->commands);
        break;
    }
    case kControlList:
        for (auto* item : static_cast<MediaChannelControlList*>(control)->items) AddControlParameters(item);
        break;
    case kControlIconList:
        for (auto* item : static_cast<MediaChannelControlIconList*>(control)->items) {
            if (!item) continue;
            AddParameter(item->parameters[0], true);
            AddParameter(item->parameters[1], true);
            AddCommandParameters(item->commands);
        }
        break;
    case kControlImage: {
        auto* image = static_cast<MediaChannelControlImage*>(control);
        AddParameter(image->parameter, true);
        AddCommandParameters(image->commands);
        break;
    }
    case kControlFileOpenDlg: {
        auto* dialog = static_cast<MediaChannelControlFileOpenDlg*>(control);
        store(dialog->parameters);
        for (ButtonStructure* button : dialog->buttons)
            if (button) AddCommandParameters(button->commands);
        AddCommandParameters(dialog->commands);
        break;
    }
    case kControlProgressBar: {
        auto* bar = static_cast<MediaChannelControlProgressBar*>(control);
        store(bar->parameters);
        AddCommandParameters(bar->commands);
        break;
    }
    case kControlDialog: {
        auto* dialog = static_cast<MediaChannelControlDialog*>(control);
        store(dialog->parameters);
        AddCommandParameters(dialog->commands);
        break;
    }
    case kControlMenu: {
        auto* menu = static_cast<MediaChannelControlMenu*>(control);
        AddParameter(menu->parameter, true);
        AddCommandParameters(menu->commands);
        break;
    }
    case kControlBrowser: {
        auto* browser = static_cast<MediaChannelControlBrowser*>(control);
        store(browser->parameters);
        AddCommandParameters(browser->commands);
        break;
    }
    case kControlIconListEx:
        for (auto* item : static_cast<MediaChannelControlIconListEx*>(control)->items) {
            if (!item) continue;
            store(item->parameters);
            AddCommandParameters(item->commands);
        }
        break;
    case kControlAudio: AddParameter(static_cast<MediaChannelControlAudio*>(control)->parameter, true); break;
    default: break;
    }
}

void CParameterStorage::Begin(void* record, uint32_t kind) {
    record_ = record;
    kind_ = kind;
    requests_.clear();
}

// Moves the requests out and resets the fields, so that Finish can work on the batch without the
// lock while the store is free for the next record.
CParameterStorage::Batch CParameterStorage::EndRecord() {
    Batch batch{record_, kind_, std::move(requests_)};
    requests_.clear();
    record_ = nullptr;
    kind_ = kRecordNone;
    return batch;
}

// Must run without the store's lock, as the callback may call back into the store. With nothing to
// download the callback runs right here, before the Process method returns, so the caller must
// have the record registered by then.
void CParameterStorage::Finish(Batch batch) {
    if (batch.requests.empty() || !downloader_) {
        if (callback_) callback_->OnParametersReady(batch.record, batch.kind, WString());
        return;
    }
    // Queued together, so that only the last of them to end reports the record, exactly once.
    downloader_->Enqueue(std::move(batch.requests));
    downloader_->StartIfIdle();
}

void CParameterStorage::ProcessAnnouncement(MediaChannelDescription& info) {
    Batch batch;
    {
        CScopedLock lock(lock_);
        Begin(&info, kRecordAnnouncement);
        // A name starting with an underscore is kept as it is, so a new announcement replaces the
        // stored icon instead of adding another.
        info.icon.name = u"__FIXED_MC_SHORT_";
        // The icon is a member of the record, while AddParameter needs a pointer it could replace
        // and delete, hence the heap clone.
        MediaChannelParameter* copy = CloneMediaChannelParameter(&info.icon);
        AddParameter(copy, true);
        delete copy;
        batch = EndRecord();
    }
    Finish(std::move(batch));
}

// Parameters go first, so that references in the commands' controls and in the controls can find
// them.
void CParameterStorage::ProcessData(MediaChannelDataInfo& data) {
    Batch batch;
    {
        CScopedLock lock(lock_);
        Begin(&data, kRecordData);
        for (size_t i = 0; i < data.parameters.size(); ++i) {
            if (!data.parameters[i]) continue;
            std::string index = std::to_string(i);
            // Names go by position: the first parameter ends in 0, the second in 1. A null entry
            // is skipped but still uses up its number. The digits are plain ASCII, so widening
            // them char by char is enough.
            data.parameters[i]->name = u"__FIXED_MC_LONG_DESC_PARAM" + WString(index.begin(), index.end());
        }
        for (auto*& parameter : data.parameters) AddParameter(parameter, true);
        AddCommandParameters(data.commands);
        for (MediaChannelControl* control : data.controls) AddControlParameters(control);
        batch = EndRecord();
    }
    Finish(std::move(batch));
}

// Controls go before commands here, so a reference in a control does not see what the message's
// own top-level commands store.
void CParameterStorage::ProcessMessage(MediaChannelMessageInfo& message) {
    Batch batch;
    {
        CScopedLock lock(lock_);
        Begin(&message, kRecordMessage);
        for (MediaChannelControl* control : message.controls) AddControlParameters(control);
        AddCommandParameters(message.commands);
        batch = EndRecord();
    }
    Finish(std::move(batch));
}

void CParameterStorage::ProcessClientCommand(MediaChannelClientCommandExecution& execution) {
    Batch batch;
    {
        CScopedLock lock(lock_);
        Begin(&execution, kRecordClientCommand);
        // Without a command the batch stays empty and Finish reports the record at once.
        if (execution.command) {
            MediaChannelCommandList one{execution.command};
            AddCommandParameters(one);
        }
        batch = EndRecord();
    }
    Finish(std::move(batch));
}

// The empty path of a failure is also what Finish passes when there was nothing to download, so
// the receiver cannot tell the two apart by it.
void CParameterStorage::OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) {
    // A failed icon leaves its record without that picture; the record itself still goes on.
    if (callback_)
        callback_->OnParametersReady(const_cast<void*>(request->batch), request->batchKind,
                                     success ? request->localPath : WString());
}

// Follows references by name and arguments by their nested parameter until another type is
// reached. Null comes back for a null start, a missing target, a cycle or too long a chain. If A
// refers to B and B to A, the second visit to A finds it in the followed list and ends the search.
MediaChannelParameter* ResolveParameter(IParameterLookup* lookup, uint32_t channelId,
                                        MediaChannelParameter* parameter) {
    std::vector<const MediaChannelParameter*> followed;
    // Arguments are not entered in the followed list, so the step limit is what bounds them.
    for (int step = 0; parameter && step <= kMaxReferenceChain + addon::kMaxObjectDepth; ++step) {
        if (parameter->type == kParameterReference) {
            if (std::find(followed.begin(), followed.end(), parameter) != followed.end() ||
                followed.size() >= static_cast<size_t>(kMaxReferenceChain))
                return nullptr;
            followed.push_back(parameter);
            const auto& target = static_cast<MediaChannelParameterReference*>(parameter)->text;
            parameter = lookup ? lookup->GetMappedParameter(channelId, target) : nullptr;
        } else if (parameter->type == kParameterArgument) {
            parameter = static_cast<MediaChannelParameterArgument*>(parameter)->nested;
        } else {
            return parameter;
        }
    }
    return nullptr;
}

// The kind is compared after resolving, so a reference to a parameter of the wanted kind counts as
// a match, and asking for the reference kind itself finds nothing.
MediaChannelParameter* FindParameterOfKind(IParameterLookup* lookup, uint32_t channelId, WStringView name,
                                           uint32_t kind) {
    if (!lookup) return nullptr;
    MediaChannelParameter* found = ResolveParameter(lookup, channelId, lookup->GetMappedParameter(channelId, name));
    return found && found->type == kind ? found : nullptr;
}

// Empty text stands for a missing parameter, one of another type and a text that is itself empty.
WString ResolveParameterText(IParameterLookup* lookup, uint32_t channelId, MediaChannelParameter* parameter) {
    MediaChannelParameter* found = ResolveParameter(lookup, channelId, parameter);
    if (found && found->type == kParameterText) return static_cast<MediaChannelParameterText*>(found)->text;
    return WString();
}
