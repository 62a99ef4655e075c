// The community addresses the banner strip offers; each is a build setting and its entry is left out
// when it is empty.
export const DISCORD_INVITE: string = __PAGELIN_DISCORD_INVITE__;
export const SUBREDDIT: string = __PAGELIN_SUBREDDIT__;
