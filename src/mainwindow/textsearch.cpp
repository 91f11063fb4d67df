// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/textsearch.h"

#include "app/appstate.h"
#include "app/faxsession.h"
#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"
#include "session/componentloader.h"
#include "textindex/indexer.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

namespace tolvex {

namespace {

// A listing that shows the same faxes is looked at again only this seldom:
// each look is a login of its own.
constexpr qint64 sameListingRefreshMs = 5 * 60 * 1000;

} // namespace

TextSearch::TextSearch(AppState& state, QTreeView* list, JobListModel* model,
                       std::function<QString()> folder, QWidget* boxParent)
    : QObject(boxParent), m_state(state), m_list(list), m_model(model), m_folder(std::move(folder))
{
    m_box = new QLineEdit(boxParent);
    m_box->setObjectName(QStringLiteral("TextSearchBox"));
    m_box->setPlaceholderText(tr("Search the text of received faxes"));
    m_box->setClearButtonEnabled(true);
    m_box->hide();
    // Typing fast runs one search, not one per key.
    m_typing.setSingleShot(true);
    m_typing.setInterval(60);
    connect(&m_typing, &QTimer::timeout, this, &TextSearch::applyFilter);
    // Starting a running timer begins its interval again, so the filter runs once the keys have
    // rested for 60 ms.
    connect(m_box, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TextSearch::listingChanged);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &TextSearch::applyFilter);
    // With an interval of zero it fires when control is back in the event loop, once for however
    // many resets came before.
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(0);
    connect(&m_refreshSoon, &QTimer::timeout, this, &TextSearch::refreshIndex);
    m_pauseCheck.setInterval(1000);
    connect(&m_pauseCheck, &QTimer::timeout, this, &TextSearch::updatePause);
    // The callback holds a bare this, so the destructor has to take it back.
    m_state.settings.textIndexChanged = [this] { settingChanged(); };
}

TextSearch::~TextSearch()
{
    m_state.settings.textIndexChanged = nullptr;
    // The column's cells come from here.
    if (m_model && m_model->hasExtraColumn())
        m_model->setExtraColumn(QString(), nullptr);
    // False keeps the index file on disk for the next run.
    stopIndexer(false);
}

// Cuts the box's height off the list's present geometry. The caller must give the list its full
// place again before each call, or the list shrinks by one box height every time.
void TextSearch::fitAbove(QWidget* list)
{
    if (!m_boxShown)
        return;
    const QRect place = list->geometry();
    const int height = m_box->sizeHint().height();
    m_box->setGeometry(place.left(), place.top(), place.width(), height);
    list->setGeometry(place.adjusted(0, height, 0, 0));
}

void TextSearch::setBoxShown(bool shown)
{
    if (shown == m_boxShown)
        return;
    // Set before the signal, because fitAbove, when called from a slot of placeChanged, reads this
    // flag.
    m_boxShown = shown;
    m_box->setVisible(shown);
    Q_EMIT placeChanged();
}

// True when an indexer runs for the present user and server. The index path identifies the pair,
// so repeated calls cost little, and a changed path replaces the indexer. After a failed open
// nothing is kept, and the next listing tries again.
bool TextSearch::ensureIndexer()
{
    const AppSettings& s = m_state.settings.appSettings;
    if (!m_state.settings.textIndexEnabled() || !m_state.faxconn || s.faxserver.isEmpty())
        return false;
    const QString path = TextIndex::defaultPath(s.user, s.faxserver);
    if (m_indexer && path == m_indexPath)
        return true;
    stopIndexer(false);
    auto index = std::make_unique<TextIndex>();
    if (!index->open(path)) {
        qWarning("tolvex: no text index: %s", qUtf8Printable(index->errorString()));
        return false;
    }
    if (!index->setAsidePath().isEmpty())
        qWarning("tolvex: the damaged text index was moved to %s and is built anew",
                 qUtf8Printable(index->setAsidePath()));
    // Taken over only once it is open, so m_index is either null or usable. The indexer below
    // works on this object by reference and must go before it.
    m_index = std::move(index);
    m_indexPath = path;
    // Its own session on the indexer's thread, so that it never waits for
    // or interrupts a call of the windows. The component is loaded by then,
    // so making another connection only asks its factory.
    ComponentLoader& loader = m_state.services.components;
    auto source = std::make_unique<ConnectionIndexSource>(
        [&loader]() {
            QString error;
            return loader.create(FAX_PROGID, error);
        },
        s.faxserver, s.user, s.password);
    m_indexer = std::make_unique<TextIndexer>(*m_index, std::move(source));
    const QStringList languages = m_state.settings.textIndexLanguages();
    if (!languages.isEmpty())
        m_indexer->recognizer().setLanguages(languages);
    // Newly read faxes can add hits to a search in progress; with an empty box there is nothing to
    // redo.
    connect(m_indexer.get(), &TextIndexer::indexChanged, this, [this] {
        if (!m_box->text().trimmed().isEmpty())
            applyFilter();
    });
    connect(m_indexer.get(), &TextIndexer::failed, this,
            [](const QString& file, const QString& why) {
                qWarning("tolvex: text index: %s%s%s", qUtf8Printable(file),
                         file.isEmpty() ? "" : ": ", qUtf8Printable(why));
            });
    // With no keys remembered, refreshIndex sees any Inbox that has rows as changed and hands it
    // to the new indexer without waiting out the five minutes.
    m_listedKeys.clear();
    m_pauseCheck.start();
    return true;
}

// The order matters: the indexer uses the index, so it ends first, then the index is closed, and
// only then may its file be deleted. m_indexPath stays set, so a later call can still delete the
// file.
void TextSearch::stopIndexer(bool deleteIndex)
{
    m_pauseCheck.stop();
    m_indexer.reset();
    if (m_index)
        m_index->close();
    m_index.reset();
    if (deleteIndex && !m_indexPath.isEmpty() && !TextIndex::remove(m_indexPath))
        qWarning("tolvex: the text index %s could not be deleted", qUtf8Printable(m_indexPath));
    m_listedKeys.clear();
}

// Runs after every model reset. Only the Inbox has the box and an indexer; for another folder a
// running indexer is left as it is.
void TextSearch::listingChanged()
{
    const bool inbox = m_folder && m_folder() == FOLDER_INBOX;
    if (!inbox || !ensureIndexer()) {
        // Without a connection an index opened earlier can still be searched, so the box stays
        // over the Inbox as long as there is one.
        setBoxShown(inbox && m_index);
        return;
    }
    setBoxShown(true);
    // The columns and then the rows are set in one go: look once, at the end.
    m_refreshSoon.start();
    applyFilter();
}

void TextSearch::refreshIndex()
{
    // Asked again because the folder or the indexer may have changed since the timer was started.
    if (!m_indexer || !m_folder || m_folder() != FOLDER_INBOX)
        return;
    QSet<QString> keys;
    for (int row = 0; row < m_model->rowCount(); ++row)
        keys.insert(m_model->rowKey(row));
    // Compared as sets, so a different row order is no change. The same faxes listed again after
    // two minutes do nothing; after six they start a refresh.
    if (keys != m_listedKeys || !m_sinceRefresh.isValid() ||
        m_sinceRefresh.elapsed() > sameListingRefreshMs) {
        m_listedKeys = keys;
        m_sinceRefresh.start();
        m_indexer->refresh();
    }
}

// Runs the search in the box and shows its result by hiding rows, so the model keeps all of them.
// Hits, snippets and searched text are replaced before the extra column is touched, since its
// cells are filled through snippet(), which reads all three.
void TextSearch::applyFilter()
{
    const QString text = m_box->text();
    // Text that yields no query counts as no search, so it shows all rows instead of none.
    const bool searching = m_boxShown && m_index && !TextIndex::ftsQuery(text).isEmpty();
    m_hits.clear();
    m_snippets.clear();
    m_searched = text;
    if (searching)
        for (const SearchHit& hit : m_index->search(text))
            m_hits.insert(hit.file, hit);
    if (searching && !m_model->hasExtraColumn()) {
        m_model->setExtraColumn(tr("Text"), [this](const QString& key) { return snippet(key); });
        // Wide enough for the words around a match.
        m_list->header()->resizeSection(m_model->columnCount() - 1,
                                        m_list->fontMetrics().averageCharWidth() * 60);
    } else if (!searching && m_model->hasExtraColumn())
        m_model->setExtraColumn(QString(), nullptr);
    else if (searching)
        m_model->extraColumnChanged();
    // Each row is set either way, so rows hidden by the previous search come back. A search
    // without hits hides them all.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_list->setRowHidden(row, {}, searching && !m_hits.contains(m_model->rowKey(row)));
}

QString TextSearch::snippet(const QString& file)
{
    // Made when the row is shown, once per search.
    const auto hit = m_hits.constFind(file);
    if (hit == m_hits.cend() || !m_index)
        return {};
    // An empty snippet is remembered too, so it is not made again. applyFilter drops these with
    // each search, as they belong to m_searched.
    auto known = m_snippets.constFind(file);
    if (known == m_snippets.cend())
        known = m_snippets.insert(file, m_index->snippet(*hit, m_searched));
    return *known;
}

void TextSearch::settingChanged()
{
    if (!m_state.settings.textIndexEnabled()) {
        // Off: nothing read is kept.
        stopIndexer(true);
        // Clearing only starts the typing timer; the direct applyFilter below brings the rows back
        // at once.
        m_box->clear();
        setBoxShown(false);
        applyFilter();
        return;
    }
    if (m_indexer) {
        const QStringList languages = m_state.settings.textIndexLanguages();
        // An empty choice has to be turned into the defaults here, because this recognizer may
        // still hold earlier languages. A new one in ensureIndexer is simply left alone.
        m_indexer->recognizer().setLanguages(languages.isEmpty() ? Recognizer::defaultLanguages()
                                                                 : languages);
    }
    listingChanged();
}

// Polled once a second while an indexer exists, so a pause can begin or end up to about a second
// late. An open send window is found by its object name among the visible top-level windows.
void TextSearch::updatePause()
{
    if (!m_indexer)
        return;
    bool sending = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("Sendfax"))
            sending = true;
    m_indexer->setPaused(TextIndexer::Sending, sending);
    // A fax being fetched for the viewer.
    m_indexer->setPaused(TextIndexer::Viewing, m_state.hasSession() && !m_state.session().isIdle());
}

} // namespace tolvex
