#include "Settings/AIServicePreset.h"

#include "Settings/AppSettings.h"

namespace vorel {

const QList<AIServicePreset>& AIServicePreset::all()
{
    static const QList<AIServicePreset> presets{
        {QStringLiteral("ChatGPT (OpenAI)"), AppSettings::defaultAIBaseURL(), QStringLiteral("gpt-4o-mini"),
            QStringLiteral("sk-…")},
        {QStringLiteral("Claude (Anthropic)"), QStringLiteral("https://api.anthropic.com/v1"),
            QStringLiteral("claude-3-5-haiku-latest"), QStringLiteral("sk-ant-…")},
        {QStringLiteral("Kimi (Moonshot)"), QStringLiteral("https://api.moonshot.ai/v1"),
            QStringLiteral("kimi-k2-turbo-preview"), QStringLiteral("sk-…")},
        {QStringLiteral("NVIDIA NIM"), QStringLiteral("https://integrate.api.nvidia.com/v1"),
            QStringLiteral("meta/llama-3.1-8b-instruct"), QStringLiteral("nvapi-…")},
        {QStringLiteral("Groq"), QStringLiteral("https://api.groq.com/openai/v1"),
            QStringLiteral("llama-3.3-70b-versatile"), QStringLiteral("gsk_…")},
        {QStringLiteral("OpenRouter"), QStringLiteral("https://openrouter.ai/api/v1"), QStringLiteral("openrouter/auto"),
            QStringLiteral("sk-or-…")},
        {QStringLiteral("Ollama (local)"), QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("llama3.2"),
            QStringLiteral("(key not required)")},
        {customId(), QString(), QString(), QStringLiteral("API key")},
    };
    return presets;
}

std::optional<AIServicePreset> AIServicePreset::named(const QString& id)
{
    for (const AIServicePreset& preset : all()) {
        if (preset.id == id) return preset;
    }
    return std::nullopt;
}

std::optional<QString> AIServicePreset::matching(const QString& baseURL)
{
    for (const AIServicePreset& preset : all()) {
        if (!preset.baseURL.isEmpty() && preset.baseURL == baseURL) return preset.id;
    }
    return std::nullopt;
}

QString AIServicePreset::keyHintFor(const QString& id)
{
    const auto preset = named(id);
    return preset ? preset->keyHint : QStringLiteral("API key");
}

} // namespace vorel
