// A ScopeState with a scripted port (its window): tests set up-down positions in `spins`
// and step a control with Step(id), and read back what the code asked of the
// window (pane drawings, timer, enabled controls, messages, form writes).
// It keeps the form's texts as the form does.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "audio/Engine.h"
#include "platform/RecordingSurface.h"
#include "scope/FormTexts.h"
#include "scope/ScopeState.h"

class TestScope : public ScopePort, public ScopeState, public FormTexts {
public:
    explicit TestScope(std::shared_ptr<DuplexEngine> engine = nullptr) : ScopeState(std::move(engine), this) {}

    std::map<int, int> spins;               // up-down id -> position
    std::map<int, bool> enabled;            // control id -> last enable state
    std::vector<int> timerArms;             // every SetDisplayTimer interval
    std::vector<QString> errors;            // every ShowError text
    std::vector<int> paneOpens;             // pane ids in the order opened
    // Whole-form exchanges by direction; updateDataLoads also counts every
    // write of some fields (ShowFields), whose ids go to shownFields.
    int updateDataSaves = 0, updateDataLoads = 0;
    std::vector<std::vector<int>> shownFields;
    // The last drawing of each pane.
    std::map<int, std::shared_ptr<RecordingSurface>> lastDrawing;

    PaneSurface* OpenPane(int paneId) override {
        paneOpens.push_back(paneId);
        auto s = std::make_shared<RecordingSurface>();
        lastDrawing[paneId] = s;
        return s.get();
    }
    void ClosePane(PaneSurface*) override {}
    // A step of up-down `spinId` to its position in `spins` (-1 when unset).
    void Step(int spinId) {
        auto it = spins.find(spinId);
        OnStepControl(spinId, it == spins.end() ? -1 : it->second);
    }
    bool UpdateData(bool save) override {
        (save ? updateDataSaves : updateDataLoads)++;
        return true;
    }
    void ShowFields(std::span<const int> ids) override {
        ++updateDataLoads;
        shownFields.emplace_back(ids.begin(), ids.end());
    }
    void SetText(int id, const QString& text) override {
        if (QString* field = TextOf(id)) *field = text;
    }
    void SetDisplayTimer(int ms) override { timerArms.push_back(ms); }
    void EnableControl(int id, bool enable) override { enabled[id] = enable; }
    void ShowError(const QString& text) override { errors.push_back(text); }

    int Opens(int paneId) const {
        int n = 0;
        for (int id : paneOpens) n += id == paneId;
        return n;
    }
    RecordingSurface* Drawing(int paneId) {
        auto it = lastDrawing.find(paneId);
        return it == lastDrawing.end() ? nullptr : it->second.get();
    }
};
